// Decoding throughput (MB/s) of app-measurement batches: our strict decoder beside libprotobuf's
// generated parser on the same bytes, for a typical 2 KB upload and a 200 KB one.
#include <benchmark/benchmark.h>

#include <string>

#include "measurement_batch.pb.h"
#include "proxy/payload/batch_decoder.hpp"
#include "proxy/payload/batch_encoder.hpp"
#include "proxy/payload/batch_json.hpp"
#include "proxy/payload/request_payload.hpp"

namespace {

namespace fx = tessavo::fixture;

void add_string_parameter(fx::Event* event, const std::string& name, const std::string& value) {
  fx::Parameter* p = event->add_parameters();
  p->set_name(name);
  p->set_string_value(value);
}

void add_int_parameter(fx::Event* event, const std::string& name, std::uint64_t value) {
  fx::Parameter* p = event->add_parameters();
  p->set_name(name);
  p->set_int_value(value);
}

void fill_bundle(fx::Bundle* b, int index) {
  const std::uint64_t base = 1718000000000ull + static_cast<std::uint64_t>(index) * 60000;
  b->set_protocol_version(1);
  const char* names[] = {"screen_view", "user_engagement", "select_content",
                         "view_item",   "add_to_cart",     "_s"};
  for (int e = 0; e < 12; ++e) {
    fx::Event* event = b->add_events();
    event->set_name(names[e % 6]);
    event->set_timestamp_millis(static_cast<std::int64_t>(base + e * 1500));
    event->set_previous_timestamp_millis(static_cast<std::int64_t>(base - 3600000));
    add_string_parameter(event, "_o", "auto");
    add_int_parameter(event, "_et", 1234 + e);
    add_string_parameter(event, "_sc", "ProductDetailActivity");
    add_int_parameter(event, "_si", 8113418841296213912ull);
    if (e % 6 == 3) {
      fx::Parameter* items = event->add_parameters();
      items->set_name("items");
      for (int i = 0; i < 2; ++i) {
        fx::Item* item = items->add_items();
        fx::Parameter* id = item->add_parameters();
        id->set_name("item_id");
        id->set_string_value("SKU-" + std::to_string(1000 + i));
        fx::Parameter* price = item->add_parameters();
        price->set_name("price");
        price->set_double_value(19.99 + i);
      }
    }
  }
  const char* properties[] = {"_fot", "_fi", "_sid", "_sno", "_lte"};
  for (int u = 0; u < 5; ++u) {
    fx::Property* p = b->add_user_properties();
    p->set_set_timestamp_millis(base - 86400000);
    p->set_name(properties[u]);
    p->set_int_value(base / 1000 + u);
  }
  b->set_upload_timestamp_millis(base + 10000);
  b->set_start_timestamp_millis(base);
  b->set_end_timestamp_millis(base + 9000);
  b->set_previous_bundle_start_timestamp_millis(base - 60000);
  b->set_platform("android");
  b->set_os_version("14");
  b->set_device_model("Pixel 8");
  b->set_user_default_language("en-us");
  b->set_time_zone_offset_minutes(120);
  b->set_app_store("com.android.vending");
  b->set_app_id("com.example.shop");
  b->set_app_version("3.2.1");
  b->set_gmp_version(242013);
  b->set_uploading_gmp_version(242013);
  b->set_resettable_device_id("6f1a7c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
  b->set_ad_services_version(11);
  b->set_app_instance_id("0123456789abcdef0123456789abcdef");
  b->set_bundle_sequential_index(static_cast<std::uint32_t>(index));
  b->set_gmp_app_id("1:123456789012:android:0123456789abcdef");
  b->set_previous_bundle_end_timestamp_millis(base - 50000);
  fx::AudienceMembership* a = b->add_audience_memberships();
  a->set_audience_id(7);
  a->mutable_current_data()->set_results(1);
  b->set_firebase_instance_id("fE3xAmPlE-fid0123456789");
  b->set_app_version_major(3);
  b->set_app_version_minor(2);
  b->set_app_version_patch(1);
  b->set_config_version(1717000000000000ull);
  b->set_dynamite_version(112);
  b->set_consent_signals("G1--");
  b->set_target_os_version(34);
  b->set_consent_diagnostics("19911");
  b->set_core_platform_services("M");
  b->set_delivery_index(2);
  b->set_batching_timestamp_millis(base + 9500);
}

// About 2 KB per bundle: one bundle is a typical upload, a hundred a large one.
std::string make_batch(int bundles) {
  fx::Payload payload;
  for (int i = 0; i < bundles; ++i) fill_bundle(payload.add_bundles(), i);
  return payload.SerializeAsString();
}

const std::string& batch(int bundles) {
  static const std::string small = make_batch(1);
  static const std::string large = make_batch(100);
  return bundles == 1 ? small : large;
}

void set_label(benchmark::State& state, const std::string& body) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.SetLabel(std::to_string(body.size()) + " bytes");
}

void BM_DecodePayload(benchmark::State& state) {
  const std::string& body = batch(static_cast<int>(state.range(0)));
  auto check = tessavo::payload::decode_payload(body);
  if (!check.ok() || tessavo::payload::encode_payload(check.value()) != body) {
    state.SkipWithError("decoder does not reproduce the batch");
    return;
  }
  for (auto _ : state) {
    auto decoded = tessavo::payload::decode_payload(body);
    benchmark::DoNotOptimize(decoded);
  }
  set_label(state, body);
}

void BM_LibprotobufParse(benchmark::State& state) {
  const std::string& body = batch(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fx::Payload parsed;
    bool ok = parsed.ParseFromString(body);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(parsed);
  }
  set_label(state, body);
}

// The whole analysis a captured request gets: classification, decoding, coverage and JSON.
void BM_DecodeRequestPayload(benchmark::State& state) {
  const std::string& body = batch(static_cast<int>(state.range(0)));
  tessavo::payload::RequestPayloadInput input;
  input.body = body;
  input.content_type = "application/x-protobuf";
  for (auto _ : state) {
    auto out = tessavo::payload::decode_request_payload(input);
    benchmark::DoNotOptimize(out);
  }
  set_label(state, body);
}

// A JSON body of many distinct names (about 430 KB): its parse must stay linear in the body size.
void BM_JsonBodyManyNames(benchmark::State& state) {
  std::string body = "{";
  for (int i = 0; i < 40000; ++i) body += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  body += "}";
  tessavo::payload::RequestPayloadInput input;
  input.body = body;
  input.content_type = "application/json";
  for (auto _ : state) {
    auto out = tessavo::payload::decode_request_payload(input);
    benchmark::DoNotOptimize(out);
  }
  set_label(state, body);
}

BENCHMARK(BM_DecodePayload)->Arg(1)->Arg(100);
BENCHMARK(BM_LibprotobufParse)->Arg(1)->Arg(100);
BENCHMARK(BM_DecodeRequestPayload)->Arg(1)->Arg(100);
BENCHMARK(BM_JsonBodyManyNames);

}  // namespace

BENCHMARK_MAIN();
