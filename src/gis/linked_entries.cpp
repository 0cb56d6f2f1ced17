#include "gis/linked_entries.h"

extern "C" {
int stelvar_gis_read_grid(int, const char*, const char*, StelvarGisGrid*, StelvarGisAllocate, void*, char*,
                          std::size_t);
int stelvar_gis_read_features(int, const char*, StelvarGisVertex, void*, char*, std::size_t);
int stelvar_gis_read_object_features(int, const char*, const char*, StelvarGisVertex, void*, char*, std::size_t);
int stelvar_gis_write_features(int, const char*, const char*, std::size_t, const StelvarGisMappedVertex*, char*,
                               std::size_t);
}

namespace stelvar::gis {

const GisEntries* LinkedEntries(std::string&) {
  static const GisEntries entries{stelvar_gis_read_grid, stelvar_gis_read_features, stelvar_gis_read_object_features,
                                  stelvar_gis_write_features};
  return &entries;
}

}  // namespace stelvar::gis
