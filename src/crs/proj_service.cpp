#include "crs/proj_service.h"

#include <proj.h>

#include <cmath>
#include <memory>

namespace stelvar {

namespace {

// One context a call: PROJ's contexts are not to be shared between
// threads, and a batch runs photographs on several.
struct Context {
  PJ_CONTEXT* ctx = proj_context_create();
  Context() { proj_log_level(ctx, PJ_LOG_NONE); }
  ~Context() { proj_context_destroy(ctx); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

struct Object {
  PJ* pj;
  explicit Object(PJ* p) : pj(p) {}
  ~Object() {
    if (pj != nullptr) proj_destroy(pj);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
};

// +1 for east or north, -1 for west or south, on the axis they lie along;
// false for any other direction.
bool AxisVector(const char* direction, int& x, int& y) {
  const std::string d = direction == nullptr ? "" : direction;
  x = d == "east" ? 1 : d == "west" ? -1 : 0;
  y = d == "north" ? 1 : d == "south" ? -1 : 0;
  return x != 0 || y != 0;
}

CrsDescription Refusal(const std::string& reason) {
  CrsDescription d;
  d.error = reason;
  return d;
}

}  // namespace

CrsDescription ProjService::Describe(const std::string& code) {
  Context context;
  Object crs(proj_create(context.ctx, code.c_str()));
  if (crs.pj == nullptr || !proj_is_crs(crs.pj)) return Refusal("PROJ takový souřadnicový systém nezná");
  // A compound system (a grid with its heights, "EPSG:5514+5705") is taken
  // by its horizontal part; the heights are the points' Z as they stand.
  Object horizontal(proj_get_type(crs.pj) == PJ_TYPE_COMPOUND_CRS ? proj_crs_get_sub_crs(context.ctx, crs.pj, 0)
                                                                  : proj_clone(context.ctx, crs.pj));
  if (horizontal.pj == nullptr) return Refusal("systém nemá vodorovnou složku");
  CrsDescription d;
  const char* name = proj_get_name(crs.pj);
  d.name = name == nullptr ? code : name;
  const PJ_TYPE type = proj_get_type(horizontal.pj);
  if (type == PJ_TYPE_PROJECTED_CRS) {
    Object cs(proj_crs_get_coordinate_system(context.ctx, horizontal.pj));
    int vx[2] = {0, 0};
    int vy[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const char* direction = nullptr;
      if (cs.pj == nullptr || proj_cs_get_axis_count(context.ctx, cs.pj) < 2 ||
          !proj_cs_get_axis_info(context.ctx, cs.pj, i, nullptr, nullptr, &direction, nullptr, nullptr, nullptr,
                                 nullptr) ||
          !AxisVector(direction, vx[i], vy[i])) {
        return Refusal("osy systému nemíří k světovým stranám, soustavu nelze určit");
      }
    }
    const int turn = vx[0] * vy[1] - vy[0] * vx[1];
    if (turn == 0) return Refusal("osy systému nemíří k světovým stranám, soustavu nelze určit");
    d.kind = CrsKind::Projected;
    d.leftHanded = turn < 0;
    d.ok = true;
    return d;
  }
  if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS || type == PJ_TYPE_GEOCENTRIC_CRS) {
    Object ellipsoid(proj_get_ellipsoid(context.ctx, horizontal.pj));
    double a = 0;
    double b = 0;
    int computed = 0;
    double rf = 0;
    if (ellipsoid.pj == nullptr || !proj_ellipsoid_get_parameters(context.ctx, ellipsoid.pj, &a, &b, &computed, &rf) ||
        !(a > 0)) {
      return Refusal("systém nemá elipsoid, do místní pravoúhlé soustavy ho nelze převést");
    }
    d.kind = type == PJ_TYPE_GEOCENTRIC_CRS ? CrsKind::Geocentric : CrsKind::Geographic;
    d.semiMajor = a;
    d.inverseFlattening = a == b ? 0 : rf;
    d.ok = true;
    return d;
  }
  return Refusal(
      "není to systém rovinných, zeměpisných ani geocentrických souřadnic; do místní pravoúhlé soustavy "
      "ho nelze převést");
}

bool ProjService::Transform(const std::string& pipeline, bool inverse, std::vector<std::array<double, 3>>& xyz,
                            std::string& error) {
  Context context;
  Object operation(proj_create(context.ctx, pipeline.c_str()));
  if (operation.pj == nullptr) {
    error = "PROJ převod nesestavil";
    return false;
  }
  for (std::array<double, 3>& p : xyz) {
    PJ_COORD c = proj_coord(p[0], p[1], p[2], 0);
    c = proj_trans(operation.pj, inverse ? PJ_INV : PJ_FWD, c);
    if (proj_errno(operation.pj) != 0 || !std::isfinite(c.xyz.x) || !std::isfinite(c.xyz.y) ||
        !std::isfinite(c.xyz.z)) {
      error = "souřadnice nelze převést";
      return false;
    }
    p = {c.xyz.x, c.xyz.y, c.xyz.z};
  }
  return true;
}

}  // namespace stelvar
