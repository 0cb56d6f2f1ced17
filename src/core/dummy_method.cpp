#include "core/dummy_method.h"

#include "core/method_registration.h"

namespace stelvar::testing {

namespace {

MethodInfo DummyRow() {
  return MethodInfo{
      kDummyMethod,
      "dummy",
      "Zkušební metoda - minimální počet bodů 5",
      "FormDummy",
      "Zkušební metoda - nastavení",
      kDummyMarks,
      {{"Rozptyl vzorků", {"1", "2", "3"}, "2", SettingKind::Integer, "spread", 3, " - rozptyl může být nejvýše "},
       {"Tolerance výpočtu", {"0,1", "0,01"}, "0,01", SettingKind::Real, "tolerance"}},
      [](const std::vector<long double>& values) -> OrientationSettings { return MinimalSetSettings{values.at(1)}; },
      [](MethodContext& /*context*/) { return false; },
      [](const MethodContext& /*context*/, char /*separator*/, const ProtocolLineSink& /*append*/) { return false; },
      "Zkušební metoda - výpočet proveden",
      "Chyba - Zkušební metoda - výpočet nelze provést",
      {},
      "Zkušební metoda",
      "5 points, a dummy of the tests",
      "dummy",
      "A dummy method of the tests: five points.",
      true,
  };
}

const MethodRegistration kDummy(DummyRow);

}  // namespace

}  // namespace stelvar::testing
