#include "app/windows.h"

#include <stdexcept>

#include "app/about.h"
#include "app/chooser.h"
#include "app/point_dialogs.h"
#include "app/point_display.h"
#include "app/quorvan.h"
#include "workbench/methods.h"

namespace stelvar {

StelvarWindows::StelvarWindows() : quorvan_(std::make_unique<TQuorvan>()) {
  TQuorvan* main = quorvan_.get();
  Workbench& bench = main->Bench();
  form5_ = new TForm5(main);
  form4_ = new TForm4(bench, main);
  // One dialog for each of the chooser's buttons, in their order.
  std::vector<PointSelectionDialog*> chosen;
  for (const MethodInfo& method : Methods()) {
    if (method.chooserCaption == nullptr) continue;
    chosen.push_back(new PointSelectionDialog(bench, form4_, method, main));
    dialogs_.emplace_back(method.method, chosen.back());
  }
  form11_ = new TForm11(main);
  form12_ = new TForm12(bench, main);
  form4_->SetDialogs(std::move(chosen));
  main->SetDialogs(form5_, form4_, form11_, form12_);
}

StelvarWindows::~StelvarWindows() = default;

PointSelectionDialog& StelvarWindows::Dialog(OrientationMethod method) {
  for (const auto& [which, dialog] : dialogs_) {
    if (which == method) return *dialog;
  }
  throw std::invalid_argument("no point-selection dialog for this method");
}

}  // namespace stelvar
