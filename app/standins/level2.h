#pragma once
// Stand-in: the Level II access-token slot the composition root fills; it lives with the
// Level II fetcher.

#include "data/level2/fetch.h"
