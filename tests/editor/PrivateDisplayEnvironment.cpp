#include "editor/EditorTestSupport.h"

// Before the first test runs, this program gets an X server of its own.
[[maybe_unused]] static auto* const privateDisplay =
    ::testing::AddGlobalTestEnvironment (new lumavera::test::PrivateDisplayEnvironment());
