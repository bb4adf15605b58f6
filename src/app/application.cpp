#include "app/application.h"

#include <string_view>

extern const std::string_view embeddedPage;

// Placeholder until the local front end lands.
namespace k31::app {
int runApplication() { return embeddedPage.empty() ? 1 : 0; }
}  // namespace k31::app
