#pragma once

namespace k31::app {

// Runs the program: start-up, serving, and the end of the process. Returns the exit status.
int runApplication();

}  // namespace k31::app
