#include "writers/mdx_writer.h"

#include <gtest/gtest.h>
