// Kept for the tests that start a Radicale by this name: the servers are in dav_server.h.
#pragma once

#include "dav_server.h"
