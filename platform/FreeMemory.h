#pragma once

// Hands the memory the allocator holds free back to the system, after a burst of allocations that is over (the
// configuration parsed at start): a service that then idles for hours should not keep it resident.
void ReturnFreeMemory();
