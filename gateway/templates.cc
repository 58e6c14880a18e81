#include "gateway/templates.h"

// Not written yet: every offer is declined.
std::string ExpandCommandTemplate(const std::string& tmpl, const std::string&, const std::string&,
                                  const std::string&) {
  return tmpl;
}
GatewayResult ExternalCompress(const ArchiverTable&, const std::string&, const std::string&) {
  return kDeclined;
}
GatewayResult ExternalExpand(const ArchiverTable&, const std::string&, const std::string&) {
  return kDeclined;
}
GatewayResult ExternalView(const ArchiverTable&, const std::string&, const std::string&) {
  return kDeclined;
}
GatewayResult ExternalTest(const ArchiverTable&, const std::string&) { return kDeclined; }
