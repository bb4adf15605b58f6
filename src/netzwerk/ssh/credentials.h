#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

// The controller's service account, a setting of the PC (never part of the program).
namespace k31::netzwerk {

// Deliberately without any printing support: neither value may reach a log or a message.
struct ServiceAccount {
  std::string user;
  std::string password;
};

inline constexpr std::string_view accessFileName = "zugang.conf";
inline constexpr const char* userVariable = "K31_SSH_USER";
inline constexpr const char* passwordVariable = "K31_SSH_PASSWORD";

// Reads "user=" and "password=" lines; values are kept exactly as written up to the line
// end. Empty when either line is missing.
std::optional<ServiceAccount> parseAccessFile(std::string_view text);

// The account from K31_SSH_USER and K31_SSH_PASSWORD when both are set, otherwise from
// zugang.conf in configDir. The error says what the technician has to do.
Result<ServiceAccount> loadServiceAccount(const std::filesystem::path& configDir);

// A path as UTF-8 text for messages.
std::string pathText(const std::filesystem::path& path);

}  // namespace k31::netzwerk
