#pragma once
// --crs resolves and converts through the reference systems' shared
// library, opened only then: the rest of stelvar-cli links no PROJ.

#include "core/reference.h"

namespace stelvar {

class LibraryCrsService : public CrsService {
 public:
  CrsDescription Describe(const std::string& code) override;
  bool Transform(const std::string& pipeline, bool inverse, std::vector<std::array<double, 3>>& xyz,
                 std::string& error) override;
};

}  // namespace stelvar
