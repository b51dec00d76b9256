#include <gtest/gtest.h>

// Cases come with the unit they test.
