#pragma once
// The GIS entries linked into the program itself (Python, the tests),
// where no library is opened.

#include <string>

#include "gis/gis_client.h"

namespace stelvar::gis {

const GisEntries* LinkedEntries(std::string& error);

}  // namespace stelvar::gis
