// The plasma followed by the scripted texts.
#pragma once

void MessageScene();
