#include "app/application.h"

int main() { return k31::app::runApplication(); }
