#pragma once
// The reference systems over PROJ: the window and Python link it directly,
// stelvar-cli through the shared library of crs_entry.h.

#include "core/reference.h"

namespace stelvar {

class ProjService : public CrsService {
 public:
  CrsDescription Describe(const std::string& code) override;
  bool Transform(const std::string& pipeline, bool inverse, std::vector<std::array<double, 3>>& xyz,
                 std::string& error) override;
};

}  // namespace stelvar
