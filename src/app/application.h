#pragma once
// The application object: titled "Quorvan", and the top-level report of
// errors that escape a handler (a message box instead of an abrupt end).

#include <QApplication>

namespace stelvar {

class StelvarApplication : public QApplication {
  Q_OBJECT

 public:
  StelvarApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace stelvar
