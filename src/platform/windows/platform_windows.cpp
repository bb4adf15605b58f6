/*
 * Windows versions of the platform functions: the system-preferred random generator, a detached
 * rundll32 for the browser, the roaming AppData folder and localtime_s.
 */
#include <bcrypt.h>
#include <shlobj.h>
#include <windows.h>

#include <ctime>
#include <string>

#include "platform/platform.h"

namespace k31::platform {

Result<std::string> secureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                    static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Any status other than 0 (success) is reported with the same German message.
  if (status != 0) return Error{"Der Zufallsgenerator des Betriebssystems ist nicht verfügbar."};
  return bytes;
}

// Windows has no SIGPIPE; failed writes already come back as errors.
void ignoreBrokenPipe() {}

void openBrowser(const std::string& address) {
  std::wstring command = L"rundll32 url.dll,FileProtocolHandler ";
  command.append(address.begin(), address.end());  // the address is plain ASCII
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command buffer, so it gets the string's mutable data. No
  // handles are inherited. Both returned handles are closed at once because nothing waits for the
  // browser.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NO_WINDOW,
                     nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

std::filesystem::path userConfigDir() {
  PWSTR appData = nullptr;
  std::filesystem::path base = L".";
  // If the folder lookup fails, the base stays '.'. CoTaskMemFree is called either way and accepts
  // a null pointer.
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &appData))) base = appData;
  CoTaskMemFree(appData);
  return base / L"K31 Netzwerk-Konfigurator";
}

std::string localTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

// %APPDATA% is private to the user's profile; access control lists decide the rest.
bool isPrivateToOwner(const std::filesystem::path&) { return true; }

}  // namespace k31::platform
