#pragma once
// The Czech texts of the core's failures that more than one face shows (the
// window's Workbench and Python): each written here once.

#include <string>
#include <vector>

#include "core/types.h"

namespace stelvar::messages {

inline constexpr char kCameraNotLoaded[] = "Chyba - Parametry kamery nenačteny";
inline constexpr char kCameraFieldsWrong[] = "Chyba - Špatně zadané hodnoty parametrů kamery";
inline constexpr char kCameraValuesWrong[] = "Chyba - Špatné hodnoty parametrů kamery";
inline constexpr char kPointsNotLoaded[] = "Chyba - Vlícovací body nenačteny do programu";
inline constexpr char kNotCorrected[] = "Chyba - Oprava o distorze nelze provést - orientace";
inline constexpr char kWrongCount[] = "Chyba - špatný počet vlícovacích bodů";

// "Chyba v minimálním počtu vlícovacích bodů - snímek 1"
std::string TooFewPoints(int image);
// A load that would hold more rows than a point table can.
std::string TooManyPointsInFile(std::size_t lines);
// A file a load could not open or read, on a line of its own before the
// command's fixed failure line: "Chyba - soubor nelze otevřít: /x.txt (No
// such file or directory)".
std::string FileFailureLine(const std::string& name, const FileReadFailure& failure);

// Every line a failed "Načíst kameru" / "Načíst orientaci" says, in order.
std::vector<std::string> CameraLoadFailureLines(const Failure& failure);
std::vector<std::string> PointLoadFailureLines(const Failure& failure);

}  // namespace stelvar::messages
