# Worked example: who survived the Titanic?  R's Titanic table, expanded to
# one row per person, is fitted on 1801 people; the other 400 are held out
# and classified, with their vote shares.  The cross-validation curve is
# saved to tools/example.png.
library(zelmor)

counts <- as.data.frame(Titanic)
people <- counts[rep(seq_len(nrow(counts)), counts$Freq), c("Class", "Sex", "Age", "Survived")]
rownames(people) <- NULL

set.seed(2024)
held <- sort(sample(nrow(people), 400))
train <- people[-held, ]

fit <- zelmor(Survived ~ Class + Sex + Age, data = train, k = c(1, 5, 15, 25, 51), folds = 10,
              prior = "equal")
print(fit)
print(summary(fit))

new <- people[held, ]
predicted <- predict(fit, new)
shares <- predict(fit, new, type = "prob")
cat("Held-out people:\n")
print(table(true = new$Survived, predicted = predicted))
cat(sprintf("held-out error rate: %.3f\n\n", mean(predicted != new$Survived)))
cat("The first six held-out people, with the shares of the vote that decided them:\n")
print(cbind(new[1:6, ], predicted = predicted[1:6], round(shares[1:6, ], 3)))

png("tools/example.png", width = 640, height = 440)
plot(fit, main = "Titanic: cross-validated error")
invisible(dev.off())
cat("\nplot saved to tools/example.png\n")
