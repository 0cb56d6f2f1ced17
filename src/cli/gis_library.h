#pragma once
// --map, --surface and --overlay read and write through the GIS shared
// library (GDAL), opened only when a run needs it: the rest of stelvar-cli
// links no GDAL, and a map run on CSV files and a plane opens none.

#include <string>

#include "gis/gis_client.h"

namespace stelvar {

// The library's entries, opened once for the process; null with `error`
// (Czech) when it cannot be opened.
const gis::GisEntries* OpenedGisEntries(std::string& error);

}  // namespace stelvar
