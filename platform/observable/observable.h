#pragma once
// Observable values: subjects, publishers with their operators, and subscription bags.

#include "platform/observable/cancellable.h"
#include "platform/observable/publisher.h"
#include "platform/observable/subject.h"
