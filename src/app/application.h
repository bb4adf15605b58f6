#pragma once

namespace k31::app {

// Runs the program: start-up, then serving until the process ends. Never returns; every
// ending ends the process at once.
[[noreturn]] void runApplication();

}  // namespace k31::app
