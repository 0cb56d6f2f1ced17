#pragma once
// The Czech texts that more than one face shows (the window's Workbench,
// stelvar-cli and Python): the core's failures and the commands' fixed
// lines, each written here once.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/methods.h"
#include "core/prediction.h"
#include "core/types.h"

namespace stelvar::messages {

inline constexpr char kCameraNotLoaded[] = "Chyba - Parametry kamery nenačteny";
inline constexpr char kCameraFieldsWrong[] = "Chyba - Špatně zadané hodnoty parametrů kamery";
inline constexpr char kCameraValuesWrong[] = "Chyba - Špatné hodnoty parametrů kamery";
inline constexpr char kPointsNotLoaded[] = "Chyba - Vlícovací body nenačteny do programu";
inline constexpr char kNotCorrected[] = "Chyba - Oprava o distorze nelze provést - orientace";
inline constexpr char kWrongCount[] = "Chyba - špatný počet vlícovacích bodů";

inline constexpr char kFileLoaded[] = "Načten soubor: ";
inline constexpr char kFileSaved[] = "Uložen soubor: ";
inline constexpr char kCameraLoaded[] = "Parametry kamery načteny";
inline constexpr char kPointsLoaded[] = "Vlícovací body načteny do programu";
inline constexpr char kCorrected[] = "Oprava o distorze provedena - orientace";
inline constexpr char kPointsExported[] = "Uloženy vlícovací body: ";
inline constexpr char kProtocolSaved[] = "Uložen protokol: ";
inline constexpr char kCorrectedForComputation[] = "Oprava o distorze provedena";
inline constexpr char kExportNotWritten[] = "Chyba - vlícovací body nebyly uloženy. ";
inline constexpr char kProtocolNotWritten[] = "Chyba - protokol nebyl uložen. ";
// "Uložit kameru" (and --save-camera, write_camera) when the file cannot be
// written; the write's own reason follows, naming the file.
inline constexpr char kCameraNotWritten[] = "Chyba - parametry kamery nebyly uloženy. ";
// "Uložit měření" (and --find-targets): the measured points as a
// control-point file.
inline constexpr char kMeasurementsSaved[] = "Uloženo měření: ";
// Why a target was not centred where a point was predicted ("terč je
// rozmazaný"), as "Změřit zbývající body" and --find-targets say it.
std::string TargetNotCentredReason(const PredictedTarget& target);
inline constexpr char kMeasurementsNotWritten[] = "Chyba - měření nebylo uloženo. ";

// "Chyba v minimálním počtu vlícovacích bodů - snímek 1"
std::string TooFewPoints(int image);
// A load that would hold more rows than a point table can.
std::string TooManyPointsInFile(std::size_t lines);
// A file a load could not open or read, on a line of its own before the
// command's fixed failure line: "Chyba - soubor nelze otevřít: /x.txt (No
// such file or directory)".
std::string FileFailureLine(const std::string& name, const FileReadFailure& failure);

// The line of a control-point file's point number that is not one, empty
// when the failure has none: "Chyba - soubor vlícovacích bodů /a.txt,
// řádek 3: číslo bodu "101.5" není celé číslo od -9223372036854775807 do 9223372036854775807".
std::string PointNumberLine(const Failure& failure);

// Every line a failed "Načíst kameru" / "Načíst orientaci" says, in order.
std::vector<std::string> CameraLoadFailureLines(const Failure& failure);
// "Chyba - soubor kamery FILE, pole FIELD: REASON": a camera file of another
// program's format that is not right.
std::string CameraFormatLine(const Failure& failure);
// A field model's camera field that holds no number or an impossible value:
// "Chyba - kamera modelu OpenCV pinhole, pole fx: hodnota není přípustná".
std::string ModelFieldWrongLine(const std::string& model, const std::string& field);
// A stopped correction: the point a field model cannot correct (beyond its
// valid radius), when one is named, then kNotCorrected.
std::vector<std::string> NotCorrectedLines(const Failure& failure);
std::vector<std::string> PointLoadFailureLines(const Failure& failure);

// The status lines of a method that failed: its own reason, when it gave
// one, then the method's fixed failure line.
std::vector<std::string> MethodFailureLines(const MethodInfo& method, const Failure& failure);

// What a failed "Výpočet" of `method` says: the message box of a wrong count
// of marked points, or else its status lines.
struct ComputeFailureReport {
  std::string message;
  std::vector<std::string> status;
};
ComputeFailureReport ComputeFailureOf(const MethodInfo& method, const Failure& failure);

// A declared reference system refused (CrsRefused, FrameConflict).
std::string CrsFailureLine(const Failure& failure);
// The window's "Souřadnicový systém": the system chosen, or none.
std::string CrsChosenLine(const DeclaredCrs& crs);
inline constexpr char kNoCrs[] = "Souřadnicový systém: žádný";
inline constexpr char kNotACrsCode[] = "není to kód systému (např. EPSG:4326)";
inline constexpr char kNoCrsService[] = "knihovna souřadnicových systémů není k dispozici";
// The final orientation's centre given back in a geographic or geocentric
// system (the protocol gives it in the local frame).
std::string CentreInCrsLine(const DeclaredCrs& crs, const std::array<long double, 3>& centre, char decimal);

// The points fit the mirror image of their declared frame: which frame to
// choose (MirroredFrame).
std::string FrameFailureLine(const Failure& failure);
inline constexpr char kGeographicCoordinates[] =
    "Chyba - souřadnice vlícovacích bodů vypadají jako zeměpisná délka a šířka ve stupních - zadejte jejich "
    "souřadnicový systém (např. EPSG:4326)";

// The status line for a photograph of `width` x `height` pixels whose size
// is not the camera's frame, or nothing when it is: the measuring window and
// stelvar-cli --photo say it alike. A camera of a field model whose file
// states its frame has that frame exactly; any other's is 2·x0 × 2·y0,
// within 2 % either way (a principal point lies near, not at, the centre).
std::optional<std::string> FrameMismatchLine(int width, int height, const Camera& camera, char decimal);

// The protocol area after "Oprava distorze" of Výsledky wrote `count` points.
std::vector<std::string> ExportProtocolLines(std::size_t count);

}  // namespace stelvar::messages
