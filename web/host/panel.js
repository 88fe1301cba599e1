// The service panel (filled in below).
