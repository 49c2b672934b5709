// The real-time SDL host (being written).
