#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "server/web/resource_handler.h"
#include "server/web/web_file_cache.h"

namespace pls {

// The path of a request's file under a document root, or none when the URL path may not name a file
// there: a NUL or a backslash, a "." or ".." segment, or (once the file exists) a canonical form outside
// the canonical root, as a symbolic link leading out would give.
class document_root_guard {
 public:
  explicit document_root_guard(const std::string& root);
  const std::string& root() const { return root_; }
  // True when the URL path holds nothing that could climb out of the root.
  static bool safe_url_path(const std::string& path);
  // True when the existing file or folder lies under the canonical root.
  bool contains(const std::string& file_path) const;

 private:
  std::string root_;       // as given: prepended to URL paths
  std::string canonical_;  // empty when the root does not exist: nothing is inside it
};

// Serves the files of the document root for GET and HEAD: directory redirects, "index.html", content
// types by extension, files up to 2 MiB, and a memory cache. Files without a content type (and requests
// with a query) are offered to its children first. Work thread only.
class gh_handler : public resource_handler {
 public:
  static constexpr uint64_t max_file_size = 2097152;
  static constexpr uint32_t default_cache_capacity = 31457280;

  // Capacity 0: no cache.
  gh_handler(const std::string& document_root, uint32_t cache_capacity);

  bool handle(http_request& request, http_response& response, uint64_t cid) override;
  int32_t kind() const override { return HANDLER_GH; }

  void add_mime_type(const std::string& extension, const std::string& type) { mime_types_[extension] = type; }
  std::optional<std::string> get_mime_type(const std::string& extension) const;
  bool has_mime_type(const std::string& extension) const { return mime_types_.count(extension) != 0; }
  handlers_tree_node& children() { return children_; }
  web_file_cache* cache() { return cache_.get(); }

 private:
  void serve_file(http_request& request, http_response& response, const std::string& path, const std::string& type,
                  int64_t modified_ns, uint64_t size, int64_t modified_s);

  handlers_tree_node children_;
  document_root_guard guard_;
  std::map<std::string, std::string> mime_types_;
  std::unique_ptr<web_file_cache> cache_;
};

}  // namespace pls
