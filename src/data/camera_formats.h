#pragma once
// Camera files of the programs a camera is calibrated with, read and written:
// OpenCV's FileStorage (YAML, XML, JSON: camera_matrix, distortion_coefficients
// and the frame size calibrateCamera writes), COLMAP's cameras.txt,
// Metashape's calibration XML and OpenSfM's / OpenDroneMap's cameras.json.
// A file is recognised by its content; anything else is Stelvar's own
// camera file (data/camera.h), read exactly as before.

#include <optional>
#include <string>
#include <vector>

#include "data/camera.h"
#include "data/number_stream.h"

namespace stelvar {

enum class CameraFormat { Stelvar, OpenCvYaml, OpenCvXml, OpenCvJson, Colmap, Metashape, OpenSfM };

// Why a camera file of a field format was refused: the field (a key, an
// element, a COLMAP line's column) and the Czech reason, "" when the file
// itself is the problem.
struct CameraFormatProblem {
  std::string field;
  std::string reason;
};

// The camera bytes as their format gives it. `selector` picks one camera of
// a file that holds several (a COLMAP id, an OpenSfM key); empty takes the
// only one. Nothing with `problem` filled when the file is of a field format
// but not right; Stelvar's own format is not read here (`format` says so).
std::optional<CameraParameters> ParseFieldCamera(const std::string& bytes, const std::string& selector,
                                                 CameraFormat& format, CameraFormatProblem& problem);

// A camera file of any format, as "Načíst kameru" reads it. A path ending in
// "#ID" that names no file is the file before "#" and its camera ID. False
// when the file cannot be read (`failure`), its field format is wrong
// (`problem`), or a value of Stelvar's own file is not a number (as
// ReadCameraFile). Nothing is changed then.
bool ReadAnyCameraFile(const std::string& path, CameraParameters& camera, FileReadFailure* failure,
                       CameraFormatProblem* problem, CameraFormat* format = nullptr);

// The format a file name asks for: .yml / .yaml, .xml (Metashape's for a
// Metashape camera, else OpenCV's), .json (OpenSfM's for an OpenSfM camera,
// else OpenCV's), cameras.txt for a COLMAP camera; else the model's own.
CameraFormat FormatForSaving(const std::string& path, const CameraParameters& camera);

// The camera in `format`, its lines (without line ends). Nothing when the
// camera's model cannot be written there exactly (`problem` says why).
std::optional<std::vector<std::string>> CameraFormatLines(const CameraParameters& camera, CameraFormat format,
                                                          CameraFormatProblem& problem);

// Writes the camera to `path` (replacing it whole or not at all): a Stelvar
// camera as its field texts `fields` (as typed) unless the name asks for
// another format, a field model's in its own format or the one the name asks
// for. False with the cause in `reason` when that format cannot hold the
// camera exactly or the file cannot be written.
bool SaveCameraFile(const std::string& path, const CameraParameters& camera, const CameraFieldTexts& fields,
                    std::string& reason);

// The shortest decimal that reads back to the value as a double: the
// precision those programs keep.
std::string ExchangeNumber(long double value);

}  // namespace stelvar
