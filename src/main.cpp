/*
 * Hands the whole run to runApplication, which ends the process itself and never returns.
 */
#include "app/application.h"

int main() { k31::app::runApplication(); }
