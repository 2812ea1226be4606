// Content type and cache rule of each web file.
#include "transport/web_files.h"

namespace verdalo::transport {

namespace {

struct FileForm {
  const char* contentType;
  bool noStore;  ///< the phone page document is always fetched afresh
};

FileForm formOf(WebFile file) {
  switch (file) {
    case WebFile::PhoneHTML: return {"text/html; charset=utf-8", true};
    case WebFile::PhoneCSS: return {"text/css; charset=utf-8", false};
    case WebFile::PhoneJS: return {"text/javascript; charset=utf-8", false};
    case WebFile::HostHTML: return {"text/html; charset=utf-8", false};
  }
  return {"application/octet-stream", false};
}

}  // namespace

protocol::HttpResponse webFileAnswer(WebFile file, const std::string& body) {
  const FileForm form = formOf(file);
  return protocol::fileAnswer(body, form.contentType, form.noStore);
}

}  // namespace verdalo::transport
