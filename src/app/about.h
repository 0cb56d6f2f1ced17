#pragma once
// TForm5: the About box.

#include <QDialog>

namespace stelvar {

class TForm5 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm5(QWidget* parent = nullptr);

 public slots:
  void Button1Click();  // "Zavřít"
};

}  // namespace stelvar
