#include "app/windows.h"

#include "app/about.h"
#include "app/chooser.h"
#include "app/point_dialogs.h"
#include "app/point_display.h"
#include "app/quorvan.h"

namespace stelvar {

StelvarWindows::StelvarWindows() : quorvan_(std::make_unique<TQuorvan>()) {
  TQuorvan* main = quorvan_.get();
  Workbench& bench = main->Bench();
  form5_ = new TForm5(main);
  form4_ = new TForm4(bench, main);
  form6_ = new TForm6(bench, form4_, main);
  form7_ = new TForm7(bench, form4_, main);
  form8_ = new TForm8(bench, form4_, main);
  form11_ = new TForm11(main);
  form12_ = new TForm12(bench, main);
  form4_->SetDialogs(form6_, form7_, form8_);
  main->SetDialogs(form5_, form4_, form11_, form12_);
}

StelvarWindows::~StelvarWindows() = default;

}  // namespace stelvar
