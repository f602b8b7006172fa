// The native cost of one small command: decode the scheme request, check the invoke key, ask
// the access decision, dispatch to a synchronous module command and encode the answer.
//
//   build/bin/dispatch_benchmark --benchmark_repetitions=10 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"
#include "app/module.hpp"
#include "bridge/command_channel.hpp"
#include "bridge/transports.hpp"

namespace cadenzo {
namespace {

class EchoModule final : public app::Module {
 public:
  std::string_view name() const override { return "test"; }
  bool handle(bridge::Invocation& invocation) override {
    if (invocation.command != "echo")
      return false;
    invocation.responder->resolve(std::get<Json>(invocation.body));
    return true;
  }
};

void BM_DecodeCheckDispatchEncode(benchmark::State& state) {
  auto permissions = config::PermissionSet::compiled_in();
  permissions.grant("plugin:test|echo", {{"main"}, {}, {config::Origin::Kind::Local, {}}, {}});
  app::ModuleRegistry modules;
  modules.add(std::make_unique<EchoModule>());
  const std::string key = "0123456789abcdefghij";
  bridge::CommandChannel channel({key, &permissions, &modules,
                                  [](platform::WebViewId) {
                                    return std::optional<bridge::WebViewLabels>({"main", "main"});
                                  },
                                  [](const std::string&, const std::string&) {}});

  platform::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Atest%7Cecho";
  request.headers = {{"Content-Type", "application/json"},
                     {"Orrin-Invoke-Key", key},
                     {"Origin", "orrin://localhost"},
                     {"Orrin-Callback", "123456"},
                     {"Orrin-Error", "654321"},
                     {"Accept", "*/*"}};
  const std::string body = R"({"n":1,"name":"mix.wav"})";
  request.body.assign(body.begin(), body.end());

  const std::size_t allocations_before = allocation_count();
  for (auto _ : state) {
    auto decoded = bridge::decode_scheme_request(request);  // a copy, as the platform hands over
    platform::SchemeResponse response;
    channel.dispatch({"main", "main"}, std::move(decoded).value(),
                     [&](bridge::CommandResponse answer) {
                       response = bridge::scheme_answer(std::move(answer));
                     });
    benchmark::DoNotOptimize(response);
  }
  state.counters["allocations"] = static_cast<double>(allocation_count() - allocations_before) /
                                  static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecodeCheckDispatchEncode);

}  // namespace
}  // namespace cadenzo

BENCHMARK_MAIN();
