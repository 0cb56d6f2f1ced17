// stelvar-cli --map: the options' checks, the files it refuses, and its
// results (the same through a terrain model as through its plane, and
// through a manifest line).

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "data/test_files.h"

namespace stelvar {
namespace {

using testing::ReadBytes;
using testing::TempDir;

const std::string kCamera = STELVAR_EXAMPLES_DIR "/camera.txt";
const std::string kPoints = STELVAR_EXAMPLES_DIR "/points.txt";
const std::string kFeatures = STELVAR_EXAMPLES_DIR "/facade-features.csv";

struct MapRun {
  int exit = -1;
  std::string out, err;
};

MapRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), {"stelvar-cli", "--camera", kCamera, "--points", kPoints});
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  MapRun run;
  run.exit = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, '.');
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The facade's wall Z = 20 as a terrain model of the facade frame (Z as the
// "height" over X, Y), an ESRI ASCII grid.
std::string Wall(const TempDir& dir, const char* name, double west) {
  std::string text =
      "ncols 30\nnrows 20\nxllcorner " + std::to_string(west) + "\nyllcorner 45\ncellsize 1\nNODATA_value -9999\n";
  for (int j = 0; j < 20; ++j) {
    for (int i = 0; i < 30; ++i) text += "20 ";
    text += "\n";
  }
  return dir.Write(name, text);
}

TEST(StelvarCliMap, OptionsThatCannotRunAreWrongUsage) {
  TempDir dir;
  const std::string out = dir.Path("out.csv");
  const std::vector<std::vector<std::string>> cases = {
      {"--method", "resection", "--plane", "z=20"},                      // no --map
      {"--method", "resection", "--surface-sigma", "1"},                 // no --map
      {"--map", kFeatures, "--plane", "z=20", "--map-out", out},         // not the final orientation
      {"--method", "resection", "--map", kFeatures, "--map-out", out},   // no surface
      {"--method", "resection", "--map", kFeatures, "--plane", "z=20"},  // no output
      {"--method", "resection", "--map", kFeatures, "--plane", "z=20", "--surface", out, "--map-out", out},
      {"--method", "resection", "--map", kFeatures, "--plane", "z=x", "--map-out", out},
      {"--method", "resection", "--map", kFeatures, "--plane", "points=1,2", "--map-out", out},
      {"--method", "resection", "--map", kFeatures, "--plane", "z=20", "--map-out", dir.Path("out.kml")},
      {"--method", "resection", "--map", kFeatures, "--plane", "z=20", "--map-out", out, "--surface-sigma", "-1"},
      {"--method", "resection", "--map", kFeatures, "--plane", "z=20", "--map-out", out, "--image-sigma", "0"},
      {"--method", "resection", "--map", kFeatures, "--plane", "z=20", "--map-out", out, "--sigma-limit", "nan"},
      {"--method", "resection", "--map", kFeatures, "--plane", "z=20", "--map-out", kFeatures},  // the input
      {"--method", "resection", "--overlay", kFeatures},                                         // no --plot
      {"--method", "resection", "--plot", dir.Path("p.png"), "--plot-view", "plan", "--overlay", kFeatures},
      {"--plot", dir.Path("p.png"), "--overlay", kFeatures},  // not the final orientation
      {"--method", "resection", "--surface", kFeatures},      // neither --map nor --overlay
  };
  for (const auto& args : cases) {
    const MapRun run = Cli(args);
    EXPECT_EQ(run.exit, kExitUsage) << args.back() << run.err;
    EXPECT_NE(run.err.find("stelvar-cli: "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(StelvarCliMap, FilesItCannotUseAreRefusedNamingTheCause) {
  TempDir dir;
  const std::string out = dir.Path("out.gpkg");
  const std::string broken = dir.Write("broken.tif", "not a raster");
  const std::string elsewhere = Wall(dir, "elsewhere.asc", 5000);  // nowhere near the wall
  const std::string badCsv = dir.Write("bad.csv", "id,x,y\nA,1,2\nB,x,3\n");
  const std::string emptyGeometry = dir.Write(
      "empty.geojson",
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"id":"nic"},"geometry":null}]})");
  struct Case {
    std::vector<std::string> args;
    std::string cause;
  } cases[] = {
      {{"--map", kFeatures, "--surface", broken}, "broken.tif\" nelze použít: soubor nelze číst jako rastr"},
      {{"--map", kFeatures, "--surface", dir.Path("missing.tif")}, "missing.tif\" nelze použít"},
      {{"--map", kFeatures, "--surface", elsewhere}, "elsewhere.asc\" nepokrývá pohled snímku"},
      {{"--map", badCsv, "--plane", "z=20"}, "bad.csv\" nelze načíst: řádek 3"},
      {{"--map", emptyGeometry, "--plane", "z=20"}, "prvek nic nemá geometrii"},
      {{"--map", kFeatures, "--plane", "points=101,102,999"}, "bod 999 není mezi vlícovacími body"},
      {{"--map", kFeatures, "--plane", "fit"}, "neleží v jedné rovině: bod 10"},
      // A plane behind the camera: no ray meets it in front.
      {{"--map", kFeatures, "--plane", "z=1000"}, "žádný paprsek rovinu nepotkal"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--method", "resection"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--map-out", out});
    const MapRun run = Cli(args);
    EXPECT_EQ(run.exit, kExitFailed) << c.cause;
    EXPECT_NE(run.err.find("Chyba - "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.cause;
  }
}

TEST(StelvarCliMap, ATerrainModelOfTheWallMapsAsItsPlaneAndTheJsonSaysSo) {
  TempDir dir;
  const std::string wall = Wall(dir, "wall.asc", 90);
  const MapRun plane =
      Cli({"--method", "resection", "--map", kFeatures, "--plane", "z=20", "--map-out", dir.Path("p.csv"), "--json"});
  const MapRun terrain =
      Cli({"--method", "resection", "--map", kFeatures, "--surface", wall, "--map-out", dir.Path("t.csv"), "--json"});
  ASSERT_EQ(plane.exit, kExitOk) << plane.err;
  ASSERT_EQ(terrain.exit, kExitOk) << terrain.err;
  const nlohmann::json a = nlohmann::json::parse(plane.out)["mapped"], b = nlohmann::json::parse(terrain.out)["mapped"];
  EXPECT_EQ(a["surface"], "plane");
  EXPECT_EQ(b["surface"], "terrain");
  ASSERT_EQ(a["points"].size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(a["points"][k]["XYZ"][i].get<double>(), b["points"][k]["XYZ"][i].get<double>(), 1e-9);
    }
    EXPECT_EQ(a["points"][k]["XYZ"][2], 20.0);
    EXPECT_FALSE(a["points"][k]["flagged"].get<bool>());
  }
  EXPECT_NE(plane.err.find("Zmapováno vrcholů: 4 z 4"), std::string::npos);
  const std::string csv = ReadBytes(dir.Path("p.csv"));
  EXPECT_EQ(csv.rfind("feature,vertex,x_px,y_px,X,Y,Z,", 0), 0u);
  EXPECT_NE(csv.find("\r\nwindow-left,0,2240,1700,"), std::string::npos);
}

// A field model's camera estimated with the orientation maps through its
// estimated lens, in its own units: the same points as the estimated camera
// saved and used as given.
TEST(StelvarCliMap, AFieldCamerasEstimateMapsAsThatCameraGiven) {
  TempDir dir;
  const std::string rough = dir.Write("cameras.txt", "1 SIMPLE_RADIAL 6000 4000 4000 3011.6 1987.3 0\n");
  const std::string estimated = dir.Path("estimated.txt");
  const auto mapped = [&](const std::string& camera, std::vector<std::string> more) {
    std::vector<std::string> args = {"stelvar-cli",     "--camera", camera,    "--points", kPoints, "--method",
                                     "resection",       "--map",    kFeatures, "--plane",  "z=20",  "--map-out",
                                     dir.Path("m.csv"), "--json"};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(static_cast<int>(argv.size()), argv.data(), out, err, '.'), kExitOk) << err.str();
    return nlohmann::json::parse(out.str())["mapped"]["points"];
  };
  const nlohmann::json calibrated = mapped(rough, {"--calibrate", "f,k", "--save-camera", estimated});
  const nlohmann::json given = mapped(estimated, {});
  ASSERT_EQ(calibrated.size(), 4u);
  ASSERT_EQ(given.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(calibrated[k]["XYZ"][i].get<double>(), given[k]["XYZ"][i].get<double>(), 1e-6) << k << " " << i;
    }
  }
}

// --overlay: object features drawn onto the photograph view; flat ones
// need a surface for their heights.
TEST(StelvarCliMap, OverlayDrawsObjectFeaturesOntoThePhotograph) {
  TempDir dir;
  const std::string solid = dir.Write("window.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":"okno"},"geometry":{"type":"Polygon",
 "coordinates":[[[101,53,20],[103,53,20],[103,55,20],[101,55,20],[101,53,20]]]}}]})");
  const std::string flat = dir.Write("plinth.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"id":"sokl"},"geometry":{"type":"LineString","coordinates":[[99,50.2],[109,50.2]]}}]})");
  const std::string picture = dir.Path("p.png");
  MapRun run = Cli({"--method", "resection", "--plot", picture, "--overlay", solid});
  ASSERT_EQ(run.exit, kExitOk) << run.err;
  EXPECT_NE(run.err.find("Překryv: promítnuto vrcholů 4 z 4"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists(picture));
  const std::string drawn = ReadBytes(picture);
  ASSERT_EQ(Cli({"--method", "resection", "--plot", dir.Path("bare.png")}).exit, kExitOk);
  EXPECT_NE(drawn.size(), ReadBytes(dir.Path("bare.png")).size());  // the lines are in the picture

  std::filesystem::remove(picture);
  run = Cli({"--method", "resection", "--plot", picture, "--overlay", flat});
  EXPECT_EQ(run.exit, kExitFailed);
  EXPECT_NE(run.err.find("nemá výšky (Z)"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(picture));
  run = Cli({"--method", "resection", "--plot", picture, "--overlay", flat, "--plane", "z=20"});
  EXPECT_EQ(run.exit, kExitOk) << run.err;
  EXPECT_NE(run.err.find("Překryv: promítnuto vrcholů 2 z 2"), std::string::npos) << run.err;
}

TEST(StelvarCliMap, AManifestLineMapsWithItsOwnFiles) {
  TempDir dir;
  const nlohmann::json line = {
      {"id", "dum"},      {"camera", kCamera}, {"points", kPoints},      {"method", "resection"},
      {"map", kFeatures}, {"plane", "z=20"},   {"mapOut", "out.geojson"}};
  const std::string manifest = dir.Write("photos.jsonl", line.dump() + "\n");
  std::vector<const char*> argv = {"stelvar-cli", "--batch", manifest.c_str(), "--fields", "mapped"};
  std::ostringstream out, err;
  ASSERT_EQ(RunCli(static_cast<int>(argv.size()), argv.data(), out, err, '.'), kExitOk) << out.str() << err.str();
  const nlohmann::json result = nlohmann::json::parse(out.str());
  EXPECT_EQ(result["mapped"]["points"].size(), 4u);
  // The manifest's file names are relative to its folder.
  EXPECT_TRUE(std::filesystem::exists(dir.Path("out.geojson")));
}

}  // namespace
}  // namespace stelvar
