/*
 * Answers GET and HEAD requests with files below a document root. The URL path is checked as text,
 * joined to the root, looked up on disk and then checked again with links resolved. Requests with
 * a query or an unknown file type are offered to the children first; what remains is served from
 * the cache or from disk. A false result leaves the request unanswered, for other methods and for
 * things that are neither file nor directory.
 */
#include "server/web/gh_handler.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "engine/utils.h"
#include "server/web/http_message.h"

namespace pls {

namespace {

std::string canonical_path(const std::string& path) {
  char buffer[PATH_MAX];
  // Resolves links and dot segments, and fails for a path that does not exist, which gives the
  // empty string the callers test for.
  if (!::realpath(path.c_str(), buffer)) return std::string();
  return buffer;
}

}  // namespace

document_root_guard::document_root_guard(const std::string& root) : root_(root), canonical_(canonical_path(root)) {}

bool document_root_guard::safe_url_path(const std::string& path) {
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
  size_t at = 0;
  // The bound includes path.size() so that the last segment is looked at even when empty. Whole
  // segments are compared: "/a/../b" is refused, "/a..b" passes.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(at, end - at);
    if (segment == "." || segment == "..") return false;
    at = end + 1;
  }
  return true;
}

bool document_root_guard::contains(const std::string& file_path) const {
  if (canonical_.empty()) return false;
  std::string real = canonical_path(file_path);
  if (real.empty()) return false;
  if (real == canonical_) return true;
  // The closing slash keeps a sibling out: with root "/srv/www", "/srv/www2/x" does not match
  // "/srv/www/". The root "/" already ends in one.
  std::string prefix = canonical_ == "/" ? canonical_ : canonical_ + "/";
  return real.compare(0, prefix.size(), prefix) == 0;
}

gh_handler::gh_handler(const std::string& document_root, uint32_t cache_capacity) : guard_(document_root) {
  // A capacity of 0 leaves cache_ null, which serve_file tests before each use.
  if (cache_capacity != 0) cache_ = std::make_unique<web_file_cache>(cache_capacity, 0);
}

std::optional<std::string> gh_handler::get_mime_type(const std::string& extension) const {
  auto it = mime_types_.find(extension);
  if (it == mime_types_.end()) return std::nullopt;
  return it->second;
}

bool gh_handler::handle(http_request& request, http_response& response, uint64_t cid) {
  response.clear();
  int32_t method = request.get_method();
  if (method != METHOD_GET && method != METHOD_HEAD) return false;
  bool with_body = method != METHOD_HEAD;
  http_url& url = request.get_url();
  if (!document_root_guard::safe_url_path(url.path())) {
    response.set_not_found(std::string(), with_body);
    return true;
  }
  std::string path = guard_.root() + url.path();
  bool directory_request = !path.empty() && path.back() == '/';
  // The slash is dropped for the lookup but remembered, so a directory is served directly and a
  // regular file asked for with a slash gets 404.
  if (directory_request) path.pop_back();

  struct stat info {};
  // A path outside the root gets the same 404 as a missing one, so the answer does not reveal that
  // it exists.
  if (::stat(path.c_str(), &info) != 0 || !guard_.contains(path)) {
    response.set_not_found(std::string(), with_body);
    return true;
  }
  if (S_ISDIR(info.st_mode)) {
    if (!directory_request) {
      // Changes a copy, leaving the request's URL alone; "/docs?x=1" is sent to "/docs/?x=1", so
      // relative links in the index page resolve inside the directory.
      http_url location = url;
      location.set_path(url.path() + "/");
      response.set_moved_permanently(location.path_and_query(), std::string(), true);
      return true;
    }
    path += "/index.html";
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !guard_.contains(path)) {
      response.set_not_found(std::string(), with_body);
      return true;
    }
  } else if (S_ISREG(info.st_mode)) {
    if (directory_request) {
      response.set_not_found(std::string(), with_body);
      return true;
    }
  } else {
    return false;
  }

  auto type = get_mime_type(file_extension(path));
  if (!type || url.query().count() > 0) {
    // If the children decline, a known type with a query is still served as a plain file, and the
    // clear calls below drop whatever they left in the response.
    if (children_.offer(request, response, cid)) return true;
    if (!type) {
      response.clear();
      response.set_not_found(std::string(), with_body);
      return true;
    }
  }
  response.clear();
  if (static_cast<uint64_t>(info.st_size) > max_file_size) {
    response.set_too_large(std::string(), with_body);
    return true;
  }
  int64_t modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  serve_file(request, response, path, *type, modified_ns, static_cast<uint64_t>(info.st_size), info.st_mtime);
  return true;
}

void gh_handler::serve_file(http_request& request, http_response& response, const std::string& path,
                            const std::string& type, int64_t modified_ns, uint64_t size, int64_t modified_s) {
  response.set_status(200, "Ok", 1, 1);
  response.headers.set("Date", http_date());
  response.headers.set("Content-Length", std::to_string(size));
  response.headers.set("Content-Type", type);
  response.headers.set("Accept-Ranges", "none");
  response.headers.set("Last-Modified", http_date(modified_s));
  // HEAD gets the same header fields as GET, including the length, without the file being read.
  if (request.get_method() == METHOD_HEAD) return;
  // Time and size are part of the key, so a file changed in either misses its old entry and is
  // read again.
  file_cache_key key{path, modified_ns, size};
  if (cache_ && cache_->get(key, response.body)) return;
  // A file that vanished or shrank since its status was read: the connection must not be left waiting
  // for bytes that never come, so the length follows what was actually read.
  if (read_file(path, response.body, "rb") < 0) response.body.clear();
  if (response.body.size() != size) {
    response.headers.set("Content-Length", std::to_string(response.body.size()));
    return;
  }
  // Reached only when the full size was read, so a truncated body is not cached.
  if (cache_) cache_->put(key, response.body);
}

}  // namespace pls
