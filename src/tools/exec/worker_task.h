#pragma once

// The executors' name for the worker helper, which the stores below them share.
#include "core/worker_task.h"
