#include "shell/backend.h"
