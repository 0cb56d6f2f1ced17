#include "cli/final_camera.h"

namespace stelvar {

namespace {

void Names(JsonWriter& json, InteriorMask mask, CameraModel model) {
  json.BeginArray();
  for (int i = 0; i < kInteriorCount; ++i) {
    if (mask & InteriorBit(i)) json.String(InteriorName(model, i));
  }
  json.EndArray();
}

}  // namespace

void WriteFinalCamera(JsonWriter& json, const ResectionResult& result) {
  const InteriorResult& in = result.interior;
  if (!in.asked) return;
  json.Key("camera").BeginObject();
  for (int i = 0; i < kInteriorCount; ++i) {
    if (const char* name = InteriorName(in.model, i)) json.Field(name, in.value[i]);
  }
  json.Key("estimated");
  Names(json, in.estimated, in.model);
  json.Key("stdDev").BeginObject();
  for (int i = 0; i < kInteriorCount; ++i) {
    if (in.estimated & InteriorBit(i)) json.Field(InteriorName(in.model, i), in.stdDev[i]);
  }
  json.EndObject();
  json.Key("notDeterminable");
  Names(json, in.notDeterminable, in.model);
  json.Field("warning", in.warning);
  json.EndObject();
}

}  // namespace stelvar
