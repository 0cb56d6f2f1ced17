#include "cli/final_camera.h"

namespace stelvar {

namespace {

void Names(JsonWriter& json, InteriorMask mask) {
  json.BeginArray();
  for (int i = 0; i < kInteriorCount; ++i) {
    if (mask & InteriorBit(i)) json.String(kInteriorNames[i]);
  }
  json.EndArray();
}

}  // namespace

void WriteFinalCamera(JsonWriter& json, const ResectionResult& result) {
  const InteriorResult& in = result.interior;
  if (!in.asked) return;
  json.Key("camera").BeginObject();
  for (int i = 0; i < kInteriorCount; ++i) json.Field(kInteriorNames[i], in.value[i]);
  json.Key("estimated");
  Names(json, in.estimated);
  json.Key("stdDev").BeginObject();
  for (int i = 0; i < kInteriorCount; ++i) {
    if (in.estimated & InteriorBit(i)) json.Field(kInteriorNames[i], in.stdDev[i]);
  }
  json.EndObject();
  json.Key("notDeterminable");
  Names(json, in.notDeterminable);
  json.Field("warning", in.warning);
  json.EndObject();
}

}  // namespace stelvar
