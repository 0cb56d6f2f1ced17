#pragma once
// The application's windows, created in start-up order: the main window
// (which writes the start-up status line), then the About box, the method
// chooser, the three point-selection dialogs, the point display and the
// dialog of the final orientation, all
// hidden and living as long as the main window.

#include <memory>

namespace stelvar {

class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
class TForm11;
class TForm12;
class TQuorvan;

class StelvarWindows {
 public:
  StelvarWindows();
  ~StelvarWindows();
  StelvarWindows(const StelvarWindows&) = delete;
  StelvarWindows& operator=(const StelvarWindows&) = delete;

  TQuorvan& Quorvan() { return *quorvan_; }
  TForm5& Form5() { return *form5_; }
  TForm4& Form4() { return *form4_; }
  TForm6& Form6() { return *form6_; }
  TForm7& Form7() { return *form7_; }
  TForm8& Form8() { return *form8_; }
  TForm11& Form11() { return *form11_; }
  TForm12& Form12() { return *form12_; }

 private:
  // The dialogs are Qt children of the main window, which deletes them.
  std::unique_ptr<TQuorvan> quorvan_;
  TForm5* form5_ = nullptr;
  TForm4* form4_ = nullptr;
  TForm6* form6_ = nullptr;
  TForm7* form7_ = nullptr;
  TForm8* form8_ = nullptr;
  TForm11* form11_ = nullptr;
  TForm12* form12_ = nullptr;
};

}  // namespace stelvar
