/*
 * Construction only passes the parent on; there is no state.
 */
#include "linkPolicy.h"

LinkPolicy::LinkPolicy(QObject* parent) : QObject(parent)
{
}

LinkPolicy::~LinkPolicy() = default;
