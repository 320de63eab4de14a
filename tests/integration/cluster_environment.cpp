// GoogleTest ends this process's test cluster when the tests are done.
#include <gtest/gtest.h>

#include "test_cluster.h"

namespace {

class ClusterEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { velk::testing::TestCluster::shutdown(); }
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

}  // namespace
