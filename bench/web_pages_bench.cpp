// The administration's pages on the web server's work thread: a static file answered from the file
// cache beside the same file read from disk each time (the handler without a cache, the reference),
// and a template page rendered with the room's op list.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_folder.h"
#include "server/web/gh_handler.h"
#include "server/web/http_message.h"
#include "server/web/web_server.h"
#include "server/web_admin/ssi_processor.h"

namespace pls {

namespace {

void write(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// GET of a 40 KB stylesheet; capacity 0 is the handler without a cache.
void BM_static_file(benchmark::State& state) {
  bench_folder dir;
  write(dir.path() + "style.css", std::string(40000, 'c'));
  gh_handler handler(dir.path(), static_cast<uint32_t>(state.range(0)));
  for (const auto& [extension, type] : web_mime_types()) handler.add_mime_type(extension, type);
  http_request request(true);
  request.split_message("GET /style.css HTTP/1.1\r\nHost: h\r\n\r\n");
  http_response response;
  for (auto _ : state) {
    handler.handle(request, response, 1);
    benchmark::DoNotOptimize(response.body.size());
  }
  state.SetLabel(state.range(0) ? "cached" : "read each time (reference)");
}
BENCHMARK(BM_static_file)->Arg(0)->Arg(gh_handler::default_cache_capacity);

// A page of the size of the op list page: includes, variables and 200 lines of directives.
void BM_template_expansion(benchmark::State& state) {
  bench_folder dir;
  write(dir.path() + "header.shtml", "<title><%GetEnvironmentVariable(\"$ServerName\")%></title>\n");
  std::string page = "<%Include(\"header.shtml\")%>\n";
  for (int i = 0; i < 200; ++i) {
    page += "<tr><td><%GetEnvironmentVariable(\"a\")%></td><td><%EnvironmentVariableExists(\"b\")%></td></tr>\n";
  }
  write(dir.path() + "page.shtml", page);
  ssi_processor processor(nullptr, dir.path());
  ssi_processor::environment variables;
  variables.set("a", "<value & more>");
  variables.set("$ServerName", "Lobby");
  for (auto _ : state) benchmark::DoNotOptimize(processor.render_file(dir.path() + "page.shtml", variables).size());
  // The directives are the administration pages' own language: no library renders it.
  state.SetLabel("no reference: the pages' own directive language");
}
BENCHMARK(BM_template_expansion)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace pls
