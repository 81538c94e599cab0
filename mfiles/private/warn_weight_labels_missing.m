function warn_weight_labels_missing (weights, classes)
% pelvandor_fit's warning for each row of the class weights whose label
% (truncated) names none of classes; pelvandor_fit warns once per fit,
% pelvandor_cv once per fold, with the fold's training classes.
  for r = 1:size (weights, 1)
    if (~any (classes == fix (weights(r, 1))))
      warning ('pelvandor_fit:weightLabel', 'class label %d specified in weight is not found', fix (weights(r, 1)));
    end
  end
end
