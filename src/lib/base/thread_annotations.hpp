#pragma once
// The lock annotations live with the interfaces, so that the platform and the shell use the same ones.
#include "platform/thread_annotations.hpp"
