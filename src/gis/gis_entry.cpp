// The GIS library's entries over GDAL and OGR (its PROJ inside for the
// reference systems). Every entry catches everything at its edge: no C++
// exception and no GDAL message leaves it, a failure is a Czech reason.

#include "gis/gis_entry.h"

#include <gdal_priv.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mapping/features.h"
#include "mapping/terrain.h"

namespace {

void Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    // GDAL's messages are ours to word: none goes to standard error.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
  });
}

void Say(char* error, std::size_t size, const std::string& text) {
  if (error == nullptr || size == 0) return;
  std::snprintf(error, size, "%s", text.c_str());
}

std::string GdalReason() {
  const char* message = CPLGetLastErrorMsg();
  return message != nullptr && message[0] != '\0' ? std::string(" (GDAL: ") + message + ")" : std::string();
}

struct DatasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// The points' system as GDAL takes it, east before north as the files store it.
bool TargetSystem(const char* code, OGRSpatialReference& srs, std::string& error) {
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (srs.SetFromUserInput(code) != OGRERR_NONE) {
    error = std::string("systém bodů ") + code + " GDAL nezná";
    return false;
  }
  return true;
}

// The heights of band 1 into `heights` (width x height, row by row). A
// large model read as it is stored is read in strips on several threads,
// each through a handle of its own (a GDAL dataset serves one thread at a
// time), so that loading it costs about what one pass of GDAL's own does
// while the pyramid is built after it; `warped` (a resampled view) is read
// in one pass.
bool ReadHeights(const char* path, GDALDataset* warped, long long width, long long height, float* heights) {
  const auto readRows = [&](GDALDataset& dataset, long long first, long long rows) {
    return dataset.GetRasterBand(1)->RasterIO(GF_Read, 0, static_cast<int>(first), static_cast<int>(width),
                                              static_cast<int>(rows), heights + first * width, static_cast<int>(width),
                                              static_cast<int>(rows), GDT_Float32, 0, 0) == CE_None;
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const long long strips = std::min<long long>(
      {static_cast<long long>(std::min(cores, 8u)), height, width * height / (std::int64_t{1} << 20) + 1});
  if (warped != nullptr || strips <= 1) {
    Dataset whole(warped != nullptr ? nullptr : GDALDataset::Open(path, GDAL_OF_RASTER | GDAL_OF_READONLY));
    GDALDataset* dataset = warped != nullptr ? warped : whole.get();
    return dataset != nullptr && readRows(*dataset, 0, height);
  }
  std::vector<std::thread> readers;
  std::vector<char> done(static_cast<std::size_t>(strips), 0);
  for (long long k = 0; k < strips; ++k) {
    readers.emplace_back([&, k] {
      const long long first = height * k / strips, last = height * (k + 1) / strips;
      Dataset own(GDALDataset::Open(path, GDAL_OF_RASTER | GDAL_OF_READONLY));
      done[static_cast<std::size_t>(k)] = own != nullptr && readRows(*own, first, last - first);
    });
  }
  for (std::thread& reader : readers) reader.join();
  return std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; });
}

int ReadGrid(const char* path, const char* pointsCrs, StelvarGisGrid* grid, StelvarGisAllocate allocate, void* context,
             std::string& error) {
  Register();
  CPLErrorReset();
  Dataset source(GDALDataset::Open(path, GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!source) {
    error = "soubor nelze číst jako rastr" + GdalReason();
    return 0;
  }
  if (source->GetRasterCount() < 1) {
    error = "soubor neobsahuje žádné pásmo výšek";
    return 0;
  }
  GDALDataset* read = source.get();
  Dataset warped;
  const OGRSpatialReference* own = source->GetSpatialRef();
  grid->crsName[0] = '\0';
  if (own != nullptr && own->GetName() != nullptr)
    std::snprintf(grid->crsName, sizeof grid->crsName, "%s", own->GetName());
  if (own != nullptr && pointsCrs != nullptr && pointsCrs[0] != '\0') {
    OGRSpatialReference target;
    if (!TargetSystem(pointsCrs, target, error)) return 0;
    OGRSpatialReference mine(*own);
    mine.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (!mine.IsSame(&target)) {
      std::unique_ptr<OGRCoordinateTransformation> check(OGRCreateCoordinateTransformation(&mine, &target));
      if (!check) {
        error = std::string("model je v systému ") + grid->crsName + ", který nelze převést do " + pointsCrs;
        return 0;
      }
      // Resampled into the points' system: bilinear, holes (and the area
      // the turned grid does not cover) as nodata.
      char* wkt = nullptr;
      target.exportToWkt(&wkt);
      GDALWarpOptions* options = GDALCreateWarpOptions();
      options->nBandCount = 1;
      options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int)));
      options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int)));
      options->panSrcBands[0] = options->panDstBands[0] = 1;
      options->eWorkingDataType = GDT_Float32;
      int has = 0;
      const double nodata = source->GetRasterBand(1)->GetNoDataValue(&has);
      if (has) {
        options->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double)));
        options->padfSrcNoDataReal[0] = nodata;
      }
      options->padfDstNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double)));
      options->padfDstNoDataReal[0] = std::nan("");
      options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "NO_DATA");
      warped.reset(GDALDataset::FromHandle(
          GDALAutoCreateWarpedVRT(GDALDataset::ToHandle(source.get()), nullptr, wkt, GRA_Bilinear, 0.0, options)));
      GDALDestroyWarpOptions(options);
      CPLFree(wkt);
      if (!warped) {
        error = std::string("model nelze převést do systému ") + pointsCrs + GdalReason();
        return 0;
      }
      read = warped.get();
    }
  }
  GDALRasterBand* band = read->GetRasterBand(1);
  const long long width = read->GetRasterXSize(), height = read->GetRasterYSize();
  if (width < 2 || height < 2) {
    error = stelvar::mapping::TerrainFailureText(stelvar::mapping::TerrainFailure::NoSquares);
    return 0;
  }
  if (width > stelvar::mapping::Terrain::kMaxCells / height) {
    error = stelvar::mapping::TerrainFailureText(stelvar::mapping::TerrainFailure::TooLarge);
    return 0;
  }
  if (read->GetGeoTransform(grid->transform) != CE_None) {
    error = "model nemá umístění v souřadnicích (geotransformaci)";
    return 0;
  }
  grid->width = width;
  grid->height = height;
  float* heights = allocate(context, width * height);
  if (heights == nullptr) {
    error = "na model nestačí paměť";
    return 0;
  }
  if (!ReadHeights(path, read == source.get() ? nullptr : read, width, height, heights)) {
    error = "výšky modelu nelze přečíst" + GdalReason();
    return 0;
  }
  int has = 0;
  grid->nodata = band->GetNoDataValue(&has);
  grid->hasNodata = has;
  return 1;
}

// The features' vertices, part by part: a multi-geometry's parts are
// features of their own.
bool AddGeometry(const OGRGeometry* geometry, long long& feature, const std::string& id, StelvarGisVertex add,
                 void* context, std::size_t& vertices, bool object, std::string& error) {
  if (geometry == nullptr || geometry->IsEmpty()) {
    error = "prvek " + id + " nemá geometrii";
    return false;
  }
  auto vertex = [&](int kind, double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || (object && !std::isnan(z) && !std::isfinite(z))) {
      error = "prvek " + id + " má souřadnici, která není konečné číslo";
      return false;
    }
    if (++vertices > stelvar::mapping::kMaxFeatureVertices) {
      error = "soubor má víc než " + std::to_string(stelvar::mapping::kMaxFeatureVertices) + " vrcholů";
      return false;
    }
    add(context, feature, kind, id.c_str(), x, y, z);
    return true;
  };
  const bool is3d = geometry->Is3D();
  const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
  if (type == wkbPoint) {
    const OGRPoint* p = geometry->toPoint();
    if (!vertex(0, p->getX(), p->getY(), is3d ? p->getZ() : std::nan(""))) return false;
    ++feature;
    return true;
  }
  if (type == wkbLineString || type == wkbPolygon) {
    const OGRLineString* line =
        type == wkbLineString ? geometry->toLineString() : geometry->toPolygon()->getExteriorRing();
    if (line == nullptr || line->getNumPoints() < 2) {
      error = "prvek " + id + " má linii nebo polygon s méně než dvěma vrcholy";
      return false;
    }
    int count = line->getNumPoints();
    if (type == wkbPolygon && count > 1 && line->getX(0) == line->getX(count - 1) &&
        line->getY(0) == line->getY(count - 1)) {
      --count;  // the ring's closing repeat
    }
    for (int k = 0; k < count; ++k) {
      if (!vertex(type == wkbLineString ? 1 : 2, line->getX(k), line->getY(k), is3d ? line->getZ(k) : std::nan(""))) {
        return false;
      }
    }
    ++feature;
    return true;
  }
  const OGRGeometryCollection* parts = dynamic_cast<const OGRGeometryCollection*>(geometry);
  if (parts == nullptr) {
    error = "prvek " + id + " má geometrii, kterou mapování nezná (" + geometry->getGeometryName() + ")";
    return false;
  }
  for (int k = 0; k < parts->getNumGeometries(); ++k) {
    if (!AddGeometry(parts->getGeometryRef(k), feature, id, add, context, vertices, object, error)) return false;
  }
  return true;
}

// A file the mapping wrote (its "points" layer holding every vertex's image
// position as attributes) read back as the image features it was mapped
// from: the vertices in their order, grouped by feature, each feature's
// kind from its shape in the "features" layer (several vertices without a
// shape there, too few of them mapped to draw one: a line).
std::optional<int> ReadMappedImageFeatures(GDALDataset& source, StelvarGisVertex add, void* context,
                                           std::string& error) {
  // The layer "points", or a Shapefile's one layer.
  OGRLayer* points = source.GetLayerByName("points");
  if (points == nullptr && source.GetLayerCount() == 1) points = source.GetLayer(0);
  if (points == nullptr) return std::nullopt;
  OGRFeatureDefn* definition = points->GetLayerDefn();
  const int featureField = definition->GetFieldIndex("feature");
  const int xField = definition->GetFieldIndex("x_px");
  const int yField = definition->GetFieldIndex("y_px");
  if (featureField < 0 || xField < 0 || yField < 0) return std::nullopt;
  std::map<std::string, int> kinds;
  if (OGRLayer* shapes = source.GetLayerByName("features")) {
    const int field = shapes->GetLayerDefn()->GetFieldIndex("feature");
    for (auto& f : *shapes) {
      const OGRGeometry* geometry = f->GetGeometryRef();
      if (field < 0 || geometry == nullptr) continue;
      const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
      kinds[f->GetFieldAsString(field)] = type == wkbPolygon ? 2 : 1;
    }
  }
  struct Read {
    std::string id;
    std::vector<std::pair<double, double>> vertices;
  };
  std::vector<Read> read;
  std::size_t vertices = 0;
  for (auto& f : *points) {
    const std::string id = f->GetFieldAsString(featureField);
    const OGRGeometry* geometry = f->GetGeometryRef();
    if (!f->IsFieldSetAndNotNull(xField) && geometry != nullptr &&
        wkbFlatten(geometry->getGeometryType()) != wkbPoint) {
      // A format of one layer (GeoJSON) holds the shapes among the points.
      kinds[id] = wkbFlatten(geometry->getGeometryType()) == wkbPolygon ? 2 : 1;
      continue;
    }
    const double x = f->GetFieldAsDouble(xField), y = f->GetFieldAsDouble(yField);
    if (!f->IsFieldSetAndNotNull(xField) || !f->IsFieldSetAndNotNull(yField) || !std::isfinite(x) ||
        !std::isfinite(y)) {
      error = "prvek " + id + " nemá polohu na snímku (x_px, y_px)";
      return 0;
    }
    if (++vertices > stelvar::mapping::kMaxFeatureVertices) {
      error = "soubor má víc než " + std::to_string(stelvar::mapping::kMaxFeatureVertices) + " vrcholů";
      return 0;
    }
    if (read.empty() || read.back().id != id) read.push_back({id, {}});
    read.back().vertices.emplace_back(x, y);
  }
  if (read.empty()) {
    error = "soubor neobsahuje žádný prvek";
    return 0;
  }
  for (std::size_t k = 0; k < read.size(); ++k) {
    const auto kind = kinds.find(read[k].id);
    const int shape = kind != kinds.end() ? kind->second : (read[k].vertices.size() > 1 ? 1 : 0);
    for (const auto& [x, y] : read[k].vertices) {
      add(context, static_cast<long long>(k), shape, read[k].id.c_str(), x, y, 0);
    }
  }
  return 1;
}

int ReadFeatures(const char* path, const char* pointsCrs, bool object, StelvarGisVertex add, void* context,
                 std::string& error) {
  Register();
  CPLErrorReset();
  Dataset source(GDALDataset::Open(path, GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!source) {
    error = "soubor nelze číst jako vektorová data" + GdalReason();
    return 0;
  }
  if (!object) {
    if (const std::optional<int> mapped = ReadMappedImageFeatures(*source, add, context, error)) return *mapped;
  }
  OGRSpatialReference target;
  const bool transform = object && pointsCrs != nullptr && pointsCrs[0] != '\0';
  if (transform && !TargetSystem(pointsCrs, target, error)) return 0;
  long long feature = 0;
  std::size_t vertices = 0;
  for (OGRLayer* layer : source->GetLayers()) {
    std::unique_ptr<OGRCoordinateTransformation> toPoints;
    const OGRSpatialReference* own = layer->GetSpatialRef();
    if (transform && own != nullptr) {
      OGRSpatialReference mine(*own);
      mine.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      if (!mine.IsSame(&target)) {
        toPoints.reset(OGRCreateCoordinateTransformation(&mine, &target));
        if (!toPoints) {
          error = std::string("vrstva je v systému ") + (mine.GetName() ? mine.GetName() : "?") +
                  ", který nelze převést do " + pointsCrs;
          return 0;
        }
      }
    }
    const int idField = layer->GetLayerDefn()->GetFieldIndex("id");
    const int nameField = layer->GetLayerDefn()->GetFieldIndex("name");
    for (auto& f : *layer) {
      std::string id = std::to_string(f->GetFID());
      if (idField >= 0 && f->IsFieldSetAndNotNull(idField))
        id = f->GetFieldAsString(idField);
      else if (nameField >= 0 && f->IsFieldSetAndNotNull(nameField))
        id = f->GetFieldAsString(nameField);
      OGRGeometry* geometry = f->GetGeometryRef();
      if (geometry != nullptr && toPoints && geometry->transform(toPoints.get()) != OGRERR_NONE) {
        error = "prvek " + id + " nelze převést do systému " + pointsCrs;
        return 0;
      }
      if (!AddGeometry(geometry, feature, id, add, context, vertices, object, error)) return 0;
    }
  }
  if (feature == 0) {
    error = "soubor neobsahuje žádný prvek";
    return 0;
  }
  return 1;
}

const char* DriverFor(const std::string& path) {
  auto ends = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (path.size() < n) return false;
    for (std::size_t k = 0; k < n; ++k) {
      if (std::tolower(static_cast<unsigned char>(path[path.size() - n + k])) != suffix[k]) return false;
    }
    return true;
  };
  if (ends(".gpkg")) return "GPKG";
  if (ends(".geojson") || ends(".json")) return "GeoJSON";
  if (ends(".shp")) return "ESRI Shapefile";
  if (ends(".dxf")) return "DXF";
  return nullptr;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string Base(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The layers into a temporary folder beside the target; false with `error`.
bool WriteLayers(GDALDriver* driver, const std::string& file, const char* crs, std::size_t count,
                 const StelvarGisMappedVertex* vertices, std::string& error) {
  Dataset out(driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!out) {
    error = "soubor nelze vytvořit" + GdalReason();
    return false;
  }
  std::unique_ptr<OGRSpatialReference> srs;
  if (crs != nullptr && crs[0] != '\0') {
    srs = std::make_unique<OGRSpatialReference>();
    if (!TargetSystem(crs, *srs, error)) return false;
  }
  const std::string driverName = driver->GetDescription();
  const bool mixed = driverName == "GeoJSON" || driverName == "DXF";
  OGRLayer* points = out->CreateLayer("points", srs.get(), mixed ? wkbUnknown : wkbPoint25D, nullptr);
  if (points == nullptr) {
    error = "vrstvu nelze vytvořit" + GdalReason();
    return false;
  }
  constexpr std::size_t kColumns = std::size(stelvar::mapping::kMappedColumns);
  auto isText = [](std::size_t k) { return k == 0 || k == kColumns - 1; };
  auto isInteger = [](std::size_t k) { return k == 1 || k == kColumns - 2; };
  if (driverName != "DXF") {
    for (std::size_t k = 0; k < kColumns; ++k) {
      OGRFieldDefn field(stelvar::mapping::kMappedColumns[k], isText(k)      ? OFTString
                                                              : isInteger(k) ? OFTInteger
                                                                             : OFTReal);
      if (points->CreateField(&field) != OGRERR_NONE) {
        error = "atribut nelze vytvořit" + GdalReason();
        return false;
      }
    }
  }
  auto fill = [&](OGRFeature& feature, const StelvarGisMappedVertex& v) {
    if (driverName == "DXF") return;
    for (std::size_t k = 0; k < kColumns; ++k) {
      const char* value = v.values[k];
      if (value == nullptr || value[0] == '\0') continue;
      if (isText(k))
        feature.SetField(static_cast<int>(k), value);
      else if (isInteger(k))
        feature.SetField(static_cast<int>(k), std::atoi(value));
      else
        feature.SetField(static_cast<int>(k), std::strtod(value, nullptr));
    }
  };
  for (std::size_t k = 0; k < count; ++k) {
    const StelvarGisMappedVertex& v = vertices[k];
    OGRFeature feature(points->GetLayerDefn());
    fill(feature, v);
    if (v.mapped) feature.SetGeometry(std::make_unique<OGRPoint>(v.X, v.Y, v.Z).get());
    if (points->CreateFeature(&feature) != OGRERR_NONE) {
      error = "bod nelze zapsat" + GdalReason();
      return false;
    }
  }
  // Lines and polygons whole, where the format holds them beside the points.
  bool shaped = false;
  for (std::size_t k = 0; k < count; ++k) shaped = shaped || vertices[k].kind != 0;
  if (driverName == "ESRI Shapefile" || !shaped) return true;
  OGRLayer* shapes = points;
  if (!mixed) {
    shapes = out->CreateLayer("features", srs.get(), wkbUnknown, nullptr);
    OGRFieldDefn field("feature", OFTString);
    if (shapes == nullptr || shapes->CreateField(&field) != OGRERR_NONE) {
      error = "vrstvu nelze vytvořit" + GdalReason();
      return false;
    }
  }
  for (std::size_t k = 0; k < count;) {
    std::size_t end = k;
    while (end < count && vertices[end].feature == vertices[k].feature) ++end;
    const int kind = vertices[k].kind;
    if (kind != 0) {
      OGRLineString line;
      for (std::size_t j = k; j < end; ++j) {
        if (vertices[j].mapped) line.addPoint(vertices[j].X, vertices[j].Y, vertices[j].Z);
      }
      const int least = kind == 1 ? 2 : 3;
      if (line.getNumPoints() >= least) {
        OGRFeature feature(shapes->GetLayerDefn());
        if (driverName != "DXF") feature.SetField(0, vertices[k].values[0]);
        if (kind == 1) {
          feature.SetGeometry(&line);
        } else {
          auto ring = std::make_unique<OGRLinearRing>();
          ring->addSubLineString(&line);
          ring->closeRings();
          OGRPolygon polygon;
          polygon.addRingDirectly(ring.release());
          feature.SetGeometry(&polygon);
        }
        if (shapes->CreateFeature(&feature) != OGRERR_NONE) {
          error = "prvek nelze zapsat" + GdalReason();
          return false;
        }
      }
    }
    k = end;
  }
  return true;
}

int WriteFeatures(const char* path, const char* crs, std::size_t count, const StelvarGisMappedVertex* vertices,
                  std::string& error) {
  Register();
  CPLErrorReset();
  const std::string target = path;
  const char* name = DriverFor(target);
  if (name == nullptr) {
    error = "neznámý formát (známé jsou .gpkg, .geojson, .shp, .dxf, .csv)";
    return 0;
  }
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(name);
  if (driver == nullptr) {
    error = std::string("GDAL nemá ovladač ") + name;
    return 0;
  }
  // Written whole in a folder of its own beside the target, then moved over
  // it file by file (a Shapefile is several): a failed write leaves the old
  // file as it was.
  std::string folder = Folder(target) + "/.stelvar-map-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    error = "vedle souboru nelze vytvořit dočasnou složku: " + std::string(std::strerror(errno));
    return 0;
  }
  const std::string file = folder + "/" + Base(target);
  const bool written = WriteLayers(driver, file, crs, count, vertices, error);
  char** files = VSIReadDir(folder.c_str());
  bool moved = written;
  for (int k = 0; files != nullptr && files[k] != nullptr; ++k) {
    const std::string entry = files[k];
    if (entry == "." || entry == "..") continue;
    const std::string from = folder + "/" + entry, to = Folder(target) + "/" + entry;
    if (moved && std::rename(from.c_str(), to.c_str()) != 0) {
      error = "soubor " + to + " nelze uložit: " + std::strerror(errno);
      moved = false;
    }
    std::remove(from.c_str());
  }
  CSLDestroy(files);
  rmdir(folder.c_str());
  return moved ? 1 : 0;
}

template <typename Body>
int Guarded(int interface, char* error, std::size_t errorSize, Body body) {
  if (interface != stelvar::kGisInterface) return -1;
  std::string reason;
  try {
    const int done = body(reason);
    if (done != 1) Say(error, errorSize, reason.empty() ? "neznámá chyba GDAL" : reason);
    return done == 1 ? 1 : 0;
  } catch (const std::exception& e) {
    Say(error, errorSize, std::string("chyba GDAL: ") + e.what());
  } catch (...) {
    Say(error, errorSize, "neznámá chyba GDAL");
  }
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int stelvar_gis_read_grid(int interface, const char* path, const char* pointsCrs,
                                                                 StelvarGisGrid* grid, StelvarGisAllocate allocate,
                                                                 void* context, char* error, std::size_t errorSize) {
  return Guarded(interface, error, errorSize,
                 [&](std::string& reason) { return ReadGrid(path, pointsCrs, grid, allocate, context, reason); });
}

__attribute__((visibility("default"))) int stelvar_gis_read_features(int interface, const char* path,
                                                                     StelvarGisVertex add, void* context, char* error,
                                                                     std::size_t errorSize) {
  return Guarded(interface, error, errorSize,
                 [&](std::string& reason) { return ReadFeatures(path, "", false, add, context, reason); });
}

__attribute__((visibility("default"))) int stelvar_gis_read_object_features(int interface, const char* path,
                                                                            const char* pointsCrs, StelvarGisVertex add,
                                                                            void* context, char* error,
                                                                            std::size_t errorSize) {
  return Guarded(interface, error, errorSize,
                 [&](std::string& reason) { return ReadFeatures(path, pointsCrs, true, add, context, reason); });
}

__attribute__((visibility("default"))) int stelvar_gis_write_features(int interface, const char* path, const char* crs,
                                                                      std::size_t count,
                                                                      const StelvarGisMappedVertex* vertices,
                                                                      char* error, std::size_t errorSize) {
  return Guarded(interface, error, errorSize,
                 [&](std::string& reason) { return WriteFeatures(path, crs, count, vertices, reason); });
}
}
