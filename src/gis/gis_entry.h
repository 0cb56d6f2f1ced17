#pragma once
// The entry points of the GIS shared library (GDAL), which stelvar-cli
// opens only for a run that maps (--map, --surface, --overlay), so that
// every other run loads no GDAL. Plain C values only cross its edge.

#include <cstddef>

namespace stelvar {

constexpr char kGisLibraryFile[] = "libstelvar_gis.so";
constexpr char kGisReadGridName[] = "stelvar_gis_read_grid";
constexpr char kGisReadFeaturesName[] = "stelvar_gis_read_features";
constexpr char kGisWriteFeaturesName[] = "stelvar_gis_write_features";
constexpr char kGisReadObjectFeaturesName[] = "stelvar_gis_read_object_features";
// Raised whenever the entries' parameters or their meaning change.
constexpr int kGisInterface = 1;

}  // namespace stelvar

extern "C" {

struct StelvarGisGrid {
  long long width;
  long long height;
  double transform[6];  // GDAL's geotransform, in the points' system
  int hasNodata;        // the band's nodata value, a hole wherever it stands
  double nodata;
  char crsName[256];  // the model's own system, empty when it declares none
};

// Room for `count` heights, or null when there is none.
using StelvarGisAllocate = float* (*)(void* context, long long count);
// A terrain model: `pointsCrs` is the points' declared system ("" none);
// heights row by row, holes NaN. 1 when read, 0 with a Czech reason, -1 when
// the interface differs.
using StelvarGisReadGrid = int (*)(int interface, const char* path, const char* pointsCrs, StelvarGisGrid* grid,
                                   StelvarGisAllocate allocate, void* context, char* error, std::size_t errorSize);

// One vertex of a feature read: feature index, kind (0 point, 1 line, 2
// polygon), its id, the coordinates (image: x, y, z unused; object: X, Y, Z).
using StelvarGisVertex = void (*)(void* context, long long feature, int kind, const char* id, double x, double y,
                                  double z);
// Image features of a vector file (x right, y down [px]).
using StelvarGisReadFeatures = int (*)(int interface, const char* path, StelvarGisVertex add, void* context,
                                       char* error, std::size_t errorSize);
// Object features of a vector file in the points' system (`pointsCrs`, "" none).
using StelvarGisReadObjectFeatures = int (*)(int interface, const char* path, const char* pointsCrs,
                                             StelvarGisVertex add, void* context, char* error, std::size_t errorSize);

// One written vertex: its feature's index and kind, the values of
// mapping/features.h's columns as texts (`values`, kMappedColumns' order),
// and the point (mapped 0: no coordinates).
struct StelvarGisMappedVertex {
  long long feature;
  int kind;
  int mapped;
  double X, Y, Z;
  const char* const* values;
};
// The mapped vertices (as points with their precision as attributes, and
// lines and polygons of three or more mapped vertices as features where the
// format holds them) into `path`, its format by its suffix, with `crs` ("" none).
using StelvarGisWriteFeatures = int (*)(int interface, const char* path, const char* crs, std::size_t count,
                                        const StelvarGisMappedVertex* vertices, char* error, std::size_t errorSize);
}
