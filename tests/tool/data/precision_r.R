x <- read.csv("precision.csv", row.names = 1)
p <- princomp(x, cor = TRUE)
m <- nrow(x)
v <- unclass(p$loadings)
# the sign rule of torvex: each eigenvector's coefficient of largest magnitude positive
for (k in 1:ncol(v)) if (v[which.max(abs(v[, k])), k] < 0) v[, k] <- -v[, k]
ev <- p$sdev^2
out <- rbind(
  data.frame(kind = "mean", variable = names(x), component = NA, value = colMeans(x)),
  data.frame(kind = "variance", variable = names(x), component = NA, value = apply(x, 2, var) * (m - 1) / m),
  data.frame(kind = "eigenvalue", variable = NA, component = 1:ncol(x), value = ev),
  data.frame(kind = "eigenvector", variable = rep(names(x), ncol(x)), component = rep(1:ncol(x), each = ncol(x)), value = as.vector(v)))
write.csv(format(out, digits = 15), "precision_r.csv", row.names = FALSE, quote = FALSE, na = "")
print(out, digits = 15)
