#include "data/camera_formats.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data/test_files.h"

namespace stelvar {
namespace {

using testing::TempDir;

std::optional<CameraParameters> Parse(const std::string& text, CameraFormat& format, CameraFormatProblem& problem,
                                      const std::string& selector = "") {
  return ParseFieldCamera(text, selector, format, problem);
}

const char kSampleValues[] = "6.5746697944293521e+02 6.5746697944293521e+02 3.1950000000000000e+02";

// The three files OpenCV's FileStorage wrote for its sample calibration
// (tests/cameras/sample.*) hold one camera, read exactly.
TEST(CameraFormats, ReadsTheFilesOpenCvWrites) {
  for (const char* name : {"sample.yml", "sample.xml", "sample.json"}) {
    SCOPED_TRACE(name);
    CameraParameters camera;
    FileReadFailure failure;
    CameraFormatProblem problem;
    CameraFormat format = CameraFormat::Stelvar;
    ASSERT_TRUE(
        ReadAnyCameraFile(std::string(STELVAR_CAMERA_FIXTURES) + "/" + name, camera, &failure, &problem, &format))
        << problem.field << ": " << problem.reason;
    EXPECT_NE(format, CameraFormat::Stelvar);
    ASSERT_EQ(camera.lens.model, CameraModel::OpenCV);
    const std::vector<long double> expected = {6.5746697944293521e+02L,
                                               6.5746697944293521e+02L,
                                               3.1950000000000000e+02L,
                                               2.3950000000000000e+02L,
                                               -4.1802327176423804e-01L,
                                               5.0715244063187526e-01L,
                                               0,
                                               0,
                                               -5.7843597214487474e-01L,
                                               0,
                                               0,
                                               0};
    EXPECT_EQ(camera.lens.values, expected);
    EXPECT_EQ(camera.lens.width, 640);
    EXPECT_EQ(camera.lens.height, 480);
    // The pinhole the methods compute with: fx, and the principal point in
    // Stelvar's pixels (half a pixel from OpenCV's).
    EXPECT_EQ(camera.c, expected[0]);
    EXPECT_EQ(camera.x0, expected[2] + 0.5L);
    EXPECT_EQ(camera.k1, 0);
  }
  (void)kSampleValues;
}

TEST(CameraFormats, ReadsColmapMetashapeAndOpenSfM) {
  struct Case {
    const char* text;
    const char* selector;
    CameraFormat format;
    CameraModel model;
    std::vector<long double> values;
  };
  const Case cases[] = {
      {"# Camera list with one line of data per camera:\n#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]\n"
       "1 SIMPLE_RADIAL 4000 3000 3100.5 2000.25 1499.75 -0.0125\n",
       "",
       CameraFormat::Colmap,
       CameraModel::ColmapSimpleRadial,
       {3100.5L, 2000.25L, 1499.75L, -0.0125L}},
      {"1 PINHOLE 4000 3000 3100 3110 2000 1500\n2 OPENCV 6000 4000 4000 4001 3000 2000 -0.1 0.02 1e-4 -2e-4\n",
       "2",
       CameraFormat::Colmap,
       CameraModel::ColmapOpenCV,
       {4000, 4001, 3000, 2000, -0.1L, 0.02L, 1e-4L, -2e-4L}},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<calibration>\n  <projection>frame</projection>\n"
       "  <width>5472</width>\n  <height>3648</height>\n  <f>3685.25</f>\n  <cx>-12.5</cx>\n  <cy>8.125</cy>\n"
       "  <k1>-0.27</k1>\n  <k2>0.11</k2>\n  <p1>0.0004</p1>\n  <p2>0.0006</p2>\n"
       "  <date>2027-01-03T07:00:00Z</date>\n</calibration>\n",
       "",
       CameraFormat::Metashape,
       CameraModel::Metashape,
       {3685.25L, -12.5L, 8.125L, 0, 0, -0.27L, 0.11L, 0, 0, 0.0004L, 0.0006L}},
      {"{\n  \"v2 dji fc6310 5472 3648 brown 0.6666\": {\"projection_type\": \"brown\", \"width\": 5472, "
       "\"height\": 3648, \"focal_x\": 0.67, \"focal_y\": 0.671, \"c_x\": 0.002, \"c_y\": -0.001, \"k1\": -0.01, "
       "\"k2\": 0.02, \"k3\": -0.003, \"p1\": 0.0001, \"p2\": -0.0002}\n}\n",
       "",
       CameraFormat::OpenSfM,
       CameraModel::OpenSfMBrown,
       {0.67L, 0.671L, 0.002L, -0.001L, -0.01L, 0.02L, -0.003L, 0.0001L, -0.0002L}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CameraFormat format = CameraFormat::Stelvar;
    CameraFormatProblem problem;
    const std::optional<CameraParameters> camera = Parse(c.text, format, problem, c.selector);
    ASSERT_TRUE(camera) << problem.field << ": " << problem.reason;
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(camera->lens.model, c.model);
    EXPECT_EQ(camera->lens.values, c.values);
  }
}

// Right keys, wrong values: refused with the field named, and the reason.
TEST(CameraFormats, BadFilesNameTheirField) {
  const std::string yamlHead = "%YAML:1.0\n---\nimage_width: 640\nimage_height: 480\n";
  const auto matrix = [](const std::string& name, int rows, int cols, const std::string& data) {
    return name + ": !!opencv-matrix\n   rows: " + std::to_string(rows) + "\n   cols: " + std::to_string(cols) +
           "\n   dt: d\n   data: [ " + data + " ]\n";
  };
  const std::string k = matrix("camera_matrix", 3, 3, "650., 0., 320., 0., 650., 240., 0., 0., 1.");
  const std::string d = matrix("distortion_coefficients", 5, 1, "-0.4, 0.5, 0., 0., -0.5");
  struct Case {
    std::string text;
    const char* selector;
    const char* field;
    const char* reason;  // a part of it
  };
  const Case cases[] = {
      {yamlHead + matrix("camera_matrix", 2, 3, "650., 0., 320., 0., 650., 240.") + d, "", "camera_matrix",
       "2 × 3, má být 3 × 3"},
      {yamlHead + k + matrix("distortion_coefficients", 3, 1, "-0.4, 0.5, 0."), "", "distortion_coefficients",
       "má 3 hodnoty"},
      {yamlHead + matrix("camera_matrix", 3, 3, "650., 0., 320., 0., .nan, 240., 0., 0., 1.") + d, "",
       "camera_matrix.data", "není konečné číslo"},
      {yamlHead + matrix("camera_matrix", 3, 3, "-650., 0., 320., 0., 650., 240., 0., 0., 1.") + d, "", "camera_matrix",
       "fx musí být kladná"},
      {yamlHead + matrix("camera_matrix", 3, 3, "650., 0., 920., 0., 650., 240., 0., 0., 1.") + d, "", "camera_matrix",
       "mimo snímek 640 × 480"},
      {yamlHead + k + d + "right:\n" + "  " + k.substr(0, 0) +
           "camera_matrix: !!opencv-matrix\n     rows: 3\n"
           "     cols: 3\n     dt: d\n     data: [ 1., 0., 1., "
           "0., 1., 1., 0., 0., 1. ]\n",
       "", "camera_matrix", "2 kamery"},
      {yamlHead + d, "", "camera_matrix", "chybí"},
      {"1 PINHOLE 4000 3000 3100 3110 2000 1500\n", "7", "CAMERA_ID", "kamera 7 v souboru není (jsou tam: 1)"},
      {"1 PINHOLE 4000 3000 3100 3110 2000 1500\n2 PINHOLE 4000 3000 3100 3110 2000 1500\n", "", "CAMERA_ID",
       "zvolte jednu"},
      {"1 OPENCV_FISHEYE 4000 3000 3100 3110 2000 1500 0 0 0 0\n", "", "MODEL", "OPENCV_FISHEYE program nepodporuje"},
      {"1 PINHOLE_X 4000 3000 3100 3110 2000 1500\n", "", "MODEL", "neznámý model kamery PINHOLE_X"},
      {"1 RADIAL 4000 3000 3100 2000 1500 0.1\n", "", "PARAMS", "má 5 parametrů, řádek jich má 4"},
      {"1 SIMPLE_PINHOLE 4000 3000 3100 2000 3500\n", "", "cy", "mimo snímek"},
      {"<calibration><projection>fisheye</projection><width>10</width><height>10</height><f>5</f></calibration>", "",
       "projection", "fisheye program nepodporuje"},
      {"<calibration><width>10</width><height>10</height><f>-5</f></calibration>", "", "f", "musí být kladná"},
      {"<calibration><width>10</width><f>5</f></calibration>", "", "height", "chybí"},
      {"{\"a\": {\"projection_type\": \"perspective\", \"width\": 10, \"height\": 10, \"focal\": 0.8, \"k1\": 0}}", "",
       "k2", "chybí"},
      {"{\"a\": {\"projection_type\": \"fisheye\"}}", "", "projection_type", "fisheye program nepodporuje"},
      {"{\"a\": {\"projection_type\": \"brown\", ", "", "", "není čitelný JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CameraFormat format = CameraFormat::Stelvar;
    CameraFormatProblem problem;
    EXPECT_FALSE(Parse(c.text, format, problem, c.selector));
    EXPECT_NE(format, CameraFormat::Stelvar);
    EXPECT_EQ(problem.field, c.field);
    EXPECT_NE(problem.reason.find(c.reason), std::string::npos) << problem.reason;
  }
}

// Stelvar's own file is not taken for another format, whatever follows its values.
TEST(CameraFormats, StelvarsOwnFileIsReadAsBefore) {
  for (const char* text : {"4102.6\n3011.6\n1987.3\n2.4E-10\n-1.5E-17\n0\n4E-8\n-2.5E-8\n",
                           "4102.6 c\n3011.6 x0\n1987.3 y0\n", "", "abc\n"}) {
    CameraFormat format = CameraFormat::OpenSfM;
    CameraFormatProblem problem;
    EXPECT_FALSE(Parse(text, format, problem));
    EXPECT_EQ(format, CameraFormat::Stelvar) << text;
  }
}

CameraParameters Field(CameraModel model, std::vector<long double> values, long double width, long double height) {
  return FieldCamera(FieldLens{model, std::move(values), width, height});
}

// A camera written in a format and read back keeps every value to 1e-12
// (relative); into another program's format where its model holds the
// camera exactly, else refused.
TEST(CameraFormats, RoundTripThroughEveryFormat) {
  const std::vector<CameraParameters> cameras = {
      Field(CameraModel::OpenCV, {3050.125, 3049.5, 2019.4, 1508.2, 0.118, -0.342, 0.00124, -0.00087, 0.261, 0, 0, 0},
            4032, 3024),
      Field(CameraModel::OpenCV, {2900, 2910, 1995, 1504, 0.21, -0.05, 0.0008, -0.0011, 0.01, 0.24, -0.03, 0.02}, 0, 0),
      Field(CameraModel::ColmapSimplePinhole, {3000.1, 2000.2, 1500.3}, 4000, 3000),
      Field(CameraModel::ColmapPinhole, {3000.1, 3030.2, 2000.2, 1500.3}, 4000, 3000),
      Field(CameraModel::ColmapSimpleRadial, {3000.1, 2000.2, 1500.3, -0.0123}, 4000, 3000),
      Field(CameraModel::ColmapRadial, {3000.1, 2000.2, 1500.3, -0.0123, 0.00456}, 4000, 3000),
      Field(CameraModel::ColmapOpenCV, {3000.1, 3030.2, 2000.2, 1500.3, -0.1, 0.02, 1e-4, -2e-4}, 4000, 3000),
      Field(CameraModel::ColmapFullOpenCV,
            {3000.1, 3030.2, 2000.2, 1500.3, -0.1, 0.02, 1e-4, -2e-4, 0.003, 0.1, -0.02, 0.001}, 4000, 3000),
      Field(CameraModel::Metashape, {3685.25, -12.5, 8.125, 1.5, -0.25, -0.27, 0.11, -0.02, 0.001, 4e-4, 6e-4}, 5472,
            3648),
      Field(CameraModel::OpenSfMPerspective, {0.85, -0.05, 0.01}, 4000, 3000),
      Field(CameraModel::OpenSfMBrown, {0.67, 0.671, 0.002, -0.001, -0.01, 0.02, -0.003, 0.0001, -0.0002}, 5472, 3648),
  };
  TempDir dir;
  const CameraFormat formats[] = {CameraFormat::OpenCvYaml, CameraFormat::OpenCvXml, CameraFormat::OpenCvJson,
                                  CameraFormat::Colmap,     CameraFormat::Metashape, CameraFormat::OpenSfM};
  int written = 0;
  for (const CameraParameters& camera : cameras) {
    for (CameraFormat format : formats) {
      SCOPED_TRACE(std::string(ModelInfo(camera.lens.model).name) + " as " + std::to_string(static_cast<int>(format)));
      CameraFormatProblem problem;
      const std::optional<std::vector<std::string>> lines = CameraFormatLines(camera, format, problem);
      if (!lines) {
        EXPECT_FALSE(problem.reason.empty());
        continue;
      }
      ++written;
      std::string text;
      for (const std::string& line : *lines) text += line + "\r\n";
      CameraFormat read = CameraFormat::Stelvar;
      const std::optional<CameraParameters> back = Parse(text, read, problem);
      ASSERT_TRUE(back) << problem.field << ": " << problem.reason << "\n" << text;
      const BrownLens a = LensOf(camera.lens);
      const BrownLens b = LensOf(back->lens);
      const long double x[] = {a.fx, a.fy, a.cx, a.cy, a.skew, a.k1, a.k2, a.k3, a.k4, a.q1, a.q2, a.q3, a.p1, a.p2};
      const long double y[] = {b.fx, b.fy, b.cx, b.cy, b.skew, b.k1, b.k2, b.k3, b.k4, b.q1, b.q2, b.q3, b.p1, b.p2};
      for (std::size_t i = 0; i < std::size(x); ++i) EXPECT_LE(std::fabs(x[i] - y[i]), 1e-12L * std::fabs(x[i]));
      if (FormatForSaving("x", camera) == format) {
        // Its own format keeps its own model and values.
        EXPECT_EQ(back->lens.model, camera.lens.model);
        for (std::size_t i = 0; i < camera.lens.values.size(); ++i) {
          EXPECT_LE(std::fabs(back->lens.values[i] - camera.lens.values[i]), 1e-12L * std::fabs(camera.lens.values[i]));
        }
      }
    }
  }
  EXPECT_GT(written, 25);
  // A pinhole goes everywhere; Metashape's affinity and the rational
  // factor only where a model has them.
  CameraFormatProblem problem;
  EXPECT_FALSE(CameraFormatLines(cameras[8], CameraFormat::OpenCvYaml, problem));
  EXPECT_FALSE(CameraFormatLines(cameras[1], CameraFormat::Colmap, problem));  // no frame size
  EXPECT_TRUE(CameraFormatLines(cameras[3], CameraFormat::OpenSfM, problem));
}

TEST(CameraFormats, StelvarsModelGoesOutOnlyWhereItIsExact) {
  CameraParameters own{1987.3L, 3011.6L, 4102.6L, 2.4E-10L, 0, 0, 4E-8L, -2.5E-8L, {}};
  CameraFormatProblem problem;
  // Its correction maps measured to corrected pixels: no other model is that.
  EXPECT_FALSE(CameraFormatLines(own, CameraFormat::OpenCvYaml, problem));
  EXPECT_NE(problem.reason.find("beze ztráty"), std::string::npos);
  own.k1 = own.p1 = own.p2 = 0;
  const std::optional<std::vector<std::string>> lines = CameraFormatLines(own, CameraFormat::OpenCvYaml, problem);
  ASSERT_TRUE(lines);
  std::string text;
  for (const std::string& line : *lines) text += line + "\n";
  CameraFormat format = CameraFormat::Stelvar;
  const std::optional<CameraParameters> back = Parse(text, format, problem);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->c, own.c);
  EXPECT_NEAR(static_cast<double>(back->x0), static_cast<double>(own.x0), 1e-12);
  // Stelvar's format of Stelvar's model: the eight lines, as before.
  EXPECT_EQ(CameraFormatLines(own, CameraFormat::Stelvar, problem)->size(), 8U);
}

TEST(CameraFormats, FormatByExtensionOrTheModelsOwn) {
  const CameraParameters colmap = Field(CameraModel::ColmapPinhole, {3000, 3000, 2000, 1500}, 4000, 3000);
  const CameraParameters sfm = Field(CameraModel::OpenSfMPerspective, {0.8, 0, 0}, 4000, 3000);
  const CameraParameters own{};
  EXPECT_EQ(FormatForSaving("/a/cam.YML", own), CameraFormat::OpenCvYaml);
  EXPECT_EQ(FormatForSaving("/a/cam.xml", colmap), CameraFormat::OpenCvXml);
  EXPECT_EQ(FormatForSaving("/a/cam.json", sfm), CameraFormat::OpenSfM);
  EXPECT_EQ(FormatForSaving("/a/cam.json", colmap), CameraFormat::OpenCvJson);
  EXPECT_EQ(FormatForSaving("/a/cameras.txt", own), CameraFormat::Colmap);
  EXPECT_EQ(FormatForSaving("/a/cam.txt", colmap), CameraFormat::Colmap);
  EXPECT_EQ(FormatForSaving("/a/cam.txt", own), CameraFormat::Stelvar);
  EXPECT_EQ(FormatForSaving("/a/cam.txt", sfm), CameraFormat::OpenSfM);
}

TEST(CameraFormats, AColmapCameraIsChosenByItsId) {
  TempDir dir;
  const std::string path = dir.Write("cameras.txt",
                                     "1 PINHOLE 4000 3000 3100 3110 2000 1500\n"
                                     "2 SIMPLE_PINHOLE 6000 4000 4000 3000 2000\n");
  CameraParameters camera;
  FileReadFailure failure;
  CameraFormatProblem problem;
  ASSERT_TRUE(ReadAnyCameraFile(path + "#2", camera, &failure, &problem));
  EXPECT_EQ(camera.lens.model, CameraModel::ColmapSimplePinhole);
  EXPECT_FALSE(ReadAnyCameraFile(path, camera, &failure, &problem));
  EXPECT_EQ(camera.lens.model, CameraModel::ColmapSimplePinhole);  // nothing changed
  EXPECT_EQ(failure.kind, FileReadFailure::Kind::None);
  EXPECT_EQ(problem.field, "CAMERA_ID");
}

}  // namespace
}  // namespace stelvar
