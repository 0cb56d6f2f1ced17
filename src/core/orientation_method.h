#pragma once
// The orientation methods of the table (core/methods.h), by name: what every
// face and the compute sequence of "Výpočet" hand over.

namespace stelvar {

enum class OrientationMethod {
  Voxel,       // TForm6: three points, four solutions
  Genetic,     // TForm7: four points, two solutions
  MinimalSet,  // TForm8: four points, one solution
  Resection,   // the final orientation: every marked point, at least three
};

}  // namespace stelvar
