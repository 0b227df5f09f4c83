#include "android/scrcpy/frame_payload.hpp"

namespace tessavo::android::scrcpy {

FramePayload::FramePayload() : payload_(Json::value_t::object) {
  payload_["data"] = Json(Json::value_t::array);
  payload_["timestamp"] = Json::number_unsigned_t{0};
  // Both members exist from here on, so the pointers stay valid.
  data_ = &payload_["data"].get_ref<Json::array_t&>();
  timestamp_ = &payload_["timestamp"];
}

const Json& FramePayload::fill(std::span<const std::uint8_t> unit, std::uint64_t timestamp) {
  // Elements beyond the old size start as numbers, so that every element can be written in place.
  data_->resize(unit.size(), Json(Json::number_unsigned_t{0}));
  Json* element = data_->data();
  for (std::uint8_t byte : unit) *(element++)->get_ptr<Json::number_unsigned_t*>() = byte;
  *timestamp_->get_ptr<Json::number_unsigned_t*>() = timestamp;
  return payload_;
}

}  // namespace tessavo::android::scrcpy
